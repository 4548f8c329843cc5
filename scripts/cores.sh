#!/usr/bin/env bash
# The number of cores this process may use: the CPU mask it runs under (nproc honours it), bounded
# by a cgroup's CPU quota when there is one (a container given two CPUs of a larger machine).
set -euo pipefail
cores=$(nproc)
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r quota period < /sys/fs/cgroup/cpu.max || true
  if [ "${quota:-max}" != max ] && [ "${period:-0}" -gt 0 ]; then
    limit=$(( (quota + period - 1) / period ))
    if [ "$limit" -lt "$cores" ]; then cores=$limit; fi
  fi
fi
if [ "$cores" -lt 1 ]; then cores=1; fi
echo "$cores"
