// The front end's one way to the native layer: desktop commands, the Android plug-in or a
// browser fallback, chosen operation by operation.
export * from './platform';
export * from './base64';
export * from './files';
export * from './whatsapp';
export * from './team';
export * from './updates';
