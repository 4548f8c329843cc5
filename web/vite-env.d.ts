/// <reference types="vite/client" />
declare const __TALVEK_PUBLISHER_HOST__: string;
