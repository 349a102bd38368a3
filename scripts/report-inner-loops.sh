#!/usr/bin/env bash
# Reports, for each SIMD row function in the 32-bit objects (32-bit Linux and
# the Windows DLL), the innermost loops and how many of their instructions
# touch the stack. On 32-bit x86 a loop that reloads its pointers or bound
# from the stack each round pays for it in every row. Run after the i686 and
# mingw builds:
#
#   scripts/report-inner-loops.sh [build/i686 build/mingw]
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(build/i686 build/mingw)

for dir in "${dirs[@]}"; do
  objdump=objdump
  [ -f "$dir/CMakeCache.txt" ] && grep -q mingw "$dir/CMakeCache.txt" && objdump=i686-w64-mingw32-objdump
  for object in "$dir"/CMakeFiles/zelvane_core.dir/shift/x86/*.o "$dir"/CMakeFiles/zelvane_core.dir/shift/x86/*.obj; do
    [ -f "$object" ] || continue
    "$objdump" -d --no-show-raw-insn -C "$object" | awk -v object="${object#"$dir"/CMakeFiles/zelvane_core.dir/}" -v dir="$dir" '
      function hex(text,   i, value) {
        value = 0
        for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return value
      }
      /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/^void /, "", name); gsub(/\(anonymous namespace\)::/, "", name); sub(/\(.*/, "", name); n = 0; next }
      /^ *[0-9a-f]+:/ {
        address = hex(substr($1, 1, length($1) - 1)); addr[n] = address; text[n] = $0; n++
        # A backward conditional jump closes a loop: report it when its body
        # holds vector work, with the instructions that address the stack.
        if ($2 ~ /^j/ && $2 != "jmp" && $3 ~ /^[0-9a-f]+$/) {
          target = hex($3)
          if (target < address) {
            vector = 0; stack = 0
            for (i = 0; i < n; i++) {
              if (addr[i] < target) continue
              if (text[i] ~ /%[xyz]mm/) vector++
              if (text[i] ~ /\(%(esp|ebp)\)|\(%(esp|ebp),/) stack++
            }
            if (vector > 4) printf "%-12s %-38s %-40s loop %4x-%4x: %2d vector, %d stack\n", dir, object, name, target, address, vector, stack
          }
        }
      }'
  done
done
