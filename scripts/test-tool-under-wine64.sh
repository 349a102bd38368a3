#!/usr/bin/env bash
# Runs build/win64/tools/zelvane.exe with a real Windows loader (64-bit wine,
# native on x86-64) against the Linux tool in build/native, which the tool's
# own tests check: the same answers, bytes, messages and exit statuses. It
# covers what Windows does differently: binary standard streams, UTF-16 file
# names, UTF-8 report text, file identity, Ctrl-C, the imports, and the
# vector moves at every instruction-set level. Creates the wine prefix in
# build/wine64-prefix on its first run (about a minute). Every wine run is
# bounded in time; exits non-zero on any failed check.
#
#   ZELVANE_WINE64_SECONDS=300   time allowed for creating the wine prefix
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

exe="$root/build/win64/tools/zelvane.exe"
linux="$root/build/native/tools/zelvane"
[ -f "$exe" ] && [ -x "$linux" ] || {
  echo "test-tool-under-wine64: build build/win64 (cmake/mingw-x86_64.cmake) and build/native first" >&2
  exit 1
}
# Debian keeps the 64-bit loader off the PATH.
wine64=$(dpkg -L wine64 2>/dev/null | grep '/wine64$' | head -n 1)
[ -n "$wine64" ] && [ -x "$wine64" ] || { echo "test-tool-under-wine64: wine64 is not installed (scripts/install-deps.sh)" >&2; exit 1; }

# Wine maps file names through the Unix locale: Japanese names need UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEPREFIX="$root/build/wine64-prefix" WINEARCH=win64 WINEDEBUG=-all
unset ZELVANE_CPU
run_dir="$root/build/wine64-run"
rm -rf "$run_dir"
mkdir -p "$run_dir"
cd "$run_dir"

echo "== zelvane.exe under wine64 (prefix: build/wine64-prefix)"
if ! timeout "${ZELVANE_WINE64_SECONDS:-300}" "$wine64" wineboot --init >wineboot.txt 2>&1; then
  echo "test-tool-under-wine64: wine64 did not start: $(tail -n 1 wineboot.txt)" >&2
  exit 1
fi

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "  ok    $name"
  else
    failed=$((failed + 1))
    echo "  FAIL  $name"
  fi
}
# The Windows tool, bounded; standard streams as the caller redirects them.
win() { timeout 120 "$wine64" "$exe" "$@"; }
# Standard error without the CR that the C runtime's text mode puts before LF,
# and without wine's own notes (lines starting "wine: ", such as the one about
# volume labels it prints once in a while), which are not the program's.
crlf_to_lf() { tr -d '\r' | grep -v '^wine: '; }

# --- The executable itself --------------------------------------------------

imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
echo "  imports: $(echo $imports)"
only_system_dlls() {
  local dll
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | shell32.dll | user32.dll | advapi32.dll) ;;
      *) echo "    not a system DLL: $dll"; return 1 ;;
    esac
  done
}
check "imports only system DLLs" only_system_dlls
# GCC spills vectors with aligned moves into a stack that Win64 keeps only
# 16-byte aligned; assembled as unaligned moves they cannot fault.
no_aligned_vector_moves() {
  local count
  count=$(x86_64-w64-mingw32-objdump -d --no-show-raw-insn "$exe" | grep -cE '\svmov(aps|apd|dqa|dqa32|dqa64)\s')
  [ "$count" -eq 0 ] || { echo "    $count aligned vector moves"; return 1; }
}
check "no aligned vector move in the code" no_aligned_vector_moves

# --- Clips ------------------------------------------------------------------

"$linux" demo linux-demo >/dev/null
cp linux-demo/input.y4m clip.y4m
ffmpeg -v error -f lavfi -i testsrc2=size=352x240:rate=30000/1001 -frames:v 4 -vf setfield=bff \
  -pix_fmt yuv422p10le -strict -1 -f yuv4mpegpipe clip422p10.y4m
ffmpeg -v error -f lavfi -i testsrc2=size=360x240:rate=30000/1001 -frames:v 4 -vf setfield=bff \
  -pix_fmt yuv411p -f yuv4mpegpipe clip411.y4m
cp clip.y4m clip.reference
# The demo clip: a header line, then frames of 720x480 4:2:0 behind "FRAME\n".
header_bytes=$(head -n 1 clip.y4m | wc -c)
frame_bytes=$((720 * 480 * 3 / 2 + 6))

# --- Same answers and bytes as the Linux tool -------------------------------

# Once in a long while wine mixes up the program's standard streams: seen on
# --auto, with status 0, nothing on standard error and standard output
# different from its first byte, the messages moved into it whole (at its
# start or between the frames) or, once, not found there at all; the same
# case passed on every run before and after. The program is deterministic,
# so a difference it makes shows again on every run: a Windows run that
# differs is made again, up to twice, and the check passes only where a
# later run matches exactly. The first difference is printed either way.
run_windows() {
  win "$@" >windows.out 2>windows.err
  windows_status=$?
  crlf_to_lf <windows.err >windows.err.lf
}
# Runs the Windows tool with the arguments until `matches` holds, three times
# at most; after the first miss, `describe` prints what differed.
windows_run_matches() {  # matches, describe, then the arguments
  local matches=$1 describe=$2 again
  shift 2
  run_windows "$@"
  $matches && return 0
  $describe
  for again in 1 2; do
    echo "    run again under wine ($again of 2)"
    run_windows "$@"
    $matches && return 0
  done
  return 1
}
outputs_match() {
  [ $linux_status -eq $windows_status ] && cmp -s linux.out windows.out && cmp -s linux.err windows.err.lf
}
describe_outputs() {
  echo "    status $linux_status / $windows_status; stdout $(cmp linux.out windows.out 2>&1 | head -n 1)"
  diff linux.err windows.err.lf | head -n 4 | sed 's/^/    /'
}
same_output() {  # the arguments both tools get; status, stdout and stderr compared
  "$linux" "$@" >linux.out 2>linux.err
  linux_status=$?
  windows_run_matches outputs_match describe_outputs "$@"
}
check "estimate --json on the demo clip" same_output estimate --json clip.y4m
# The text report carries the plug-in's Japanese track-bar labels: redirected,
# the bytes are the UTF-8 the Linux tool writes.
check "estimate's text report, Japanese labels included" same_output estimate clip.y4m
check "  ... and it holds them" grep -q '縦(BOT)' windows.out
check "estimate of a 4:2:2 10-bit clip" same_output estimate --json clip422p10.y4m

# Frames and messages: a table of cases; every one compares the output, the
# messages and the exit status.
filter_case() {
  local name=$1
  shift
  check "$name" same_output "$@"
}
filter_case "filter, fractional shifts on both fields" \
  --top-h 3 --top-v -5 --bottom-h -21 --bottom-v 3 --fill-edges clip.y4m -o -
filter_case "filter, 4:2:2 10-bit" --bottom-h 5 --bottom-v -3 --region 8,8,300,200 clip422p10.y4m -o -
filter_case "filter, 4:1:1" --top-h -7 --field-rate clip411.y4m -o -
filter_case "--auto" --auto clip.y4m -o -
filter_case "--auto below its confidence (status 3)" --auto --min-confidence 1 clip.y4m -o -
filter_case "warning: --invert-parity without --field-rate" --invert-parity --top-h 2 clip.y4m -o -
filter_case "bad option value (status 2)" --top-h 999 clip.y4m -o -
ZELVANE_CPU=bogus check "ZELVANE_CPU reaches the program (status 2)" same_output --version
head -c $((header_bytes + 3 * frame_bytes - 100)) clip.y4m >cut.y4m
filter_case "warning: a cut last frame" estimate cut.y4m
filter_case "error: a stream that ends inside a frame" --top-h 2 cut.y4m -o -
printf 'YUV4MPEG2 W8 H2 F25:1 C444alpha\n' >alpha.y4m
filter_case "refusal of an unsupported format" alpha.y4m -o -

# NUL is the null device: with a preview and nothing else to write, reading
# stops after the preview frame (the bytes after frame 1 here are no frame).
head -c $((header_bytes + 2 * frame_bytes + 100)) clip.y4m >two-frames-then-garbage.y4m
"$linux" --top-h 2 --preview 1:linux-null.png two-frames-then-garbage.y4m /dev/null
win --top-h 2 --preview 1:windows-null.png two-frames-then-garbage.y4m NUL 2>/dev/null
check "--preview with OUTPUT NUL stops after its frame" cmp -s linux-null.png windows-null.png

# At every instruction-set level the frames are the Linux tool's (at its
# best level): AVX2 and AVX-512 run their kernels with spilled vectors.
cpu_flags=$(grep -m 1 '^flags' /proc/cpuinfo)
[[ $cpu_flags == *" avx2 "* ]] || echo "    (this CPU has no AVX2: the avx2 and avx512 runs are capped below it)"
[[ $cpu_flags == *" avx512bw "* ]] || echo "    (this CPU has no AVX-512 BW: the avx512 run is capped below it)"
"$linux" --top-h 3 --top-v -5 --bottom-h -21 --bottom-v 3 --fill-edges clip.y4m linux-levels.y4m
"$linux" --bottom-h 5 --bottom-v -3 clip422p10.y4m linux-levels-422.y4m
for level in scalar sse2 avx2 avx512; do
  ZELVANE_CPU=$level win --top-h 3 --top-v -5 --bottom-h -21 --bottom-v 3 --fill-edges clip.y4m windows-$level.y4m
  check "ZELVANE_CPU=$level: frames identical" cmp -s linux-levels.y4m windows-$level.y4m
  ZELVANE_CPU=$level win --bottom-h 5 --bottom-v -3 clip422p10.y4m windows-422-$level.y4m
  check "ZELVANE_CPU=$level: 4:2:2 10-bit frames identical" cmp -s linux-levels-422.y4m windows-422-$level.y4m
done

# --- Binary standard streams ------------------------------------------------

# Text mode would turn LF into CR LF and stop reading at 0x1A (Ctrl-Z); the
# clips hold both bytes in their pictures.
holds_text_mode_bytes() {
  [ "$(tr -dc '\n' <"$1" | wc -c)" -gt 2 ] && [ "$(tr -dc '\032' <"$1" | wc -c)" -gt 0 ]
}
# Every byte value in each frame of a small clip.
{
  printf 'YUV4MPEG2 W16 H16 F25:1 Ip Cmono\n'
  for _ in 1 2; do
    printf 'FRAME\n'
    for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done
  done
} >every-byte.y4m
for clip in every-byte.y4m clip422p10.y4m; do
  check "$clip holds LF and 0x1A bytes" holds_text_mode_bytes "$clip"
  win - - <"$clip" >piped.y4m 2>piped.err
  check "$clip through stdin -> stdout unchanged" cmp -s "$clip" piped.y4m
done
win estimate --json - <clip.y4m >windows-piped.json 2>/dev/null
"$linux" estimate --json clip.y4m >linux.json
check "estimate --json from a pipe" cmp -s linux.json windows-piped.json

# --- UTF-16 file names ------------------------------------------------------

# A file the Windows tool writes, against the one the Linux tool wrote. Once,
# under a loaded machine, estimate left its preview empty (the file is
# claimed before the clip is read); 48 runs after it, six at a time, all
# matched. As with standard output above: a run that differs is made again,
# up to twice, with its status, the file's size and its messages printed.
file_matches() { cmp -s "$expected_file" "$written_file"; }
describe_file() {
  echo "    status $windows_status; $written_file: $(stat -c %s "$written_file" 2>/dev/null || echo missing) bytes"
  head -n 4 windows.err.lf | sed 's/^/    /'
}
windows_file_matches() {  # the Linux tool's file, the Windows tool's, then its arguments
  expected_file=$1 written_file=$2
  shift 2
  windows_run_matches file_matches describe_file "$@"
}

cp clip.y4m 素材.y4m
"$linux" --bottom-h -21 --bottom-v -3 --preview 5:linux-preview.png clip.y4m linux-japanese.y4m
check "a Japanese-named clip opens and its output is written" \
  windows_file_matches linux-japanese.y4m 出力.y4m --bottom-h -21 --bottom-v -3 --preview 5:プレビュー.png 素材.y4m 出力.y4m
check "a preview PNG written to a Japanese name" cmp -s linux-preview.png プレビュー.png
"$linux" estimate --preview linux-estimate.png clip.y4m >/dev/null 2>&1
check "estimate's preview written to a Japanese name" \
  windows_file_matches linux-estimate.png 確認.png estimate --preview 確認.png 素材.y4m
check "demo into a Japanese-named folder" \
  windows_file_matches linux-demo/before-after.png デモ/before-after.png demo デモ

# --- On the console ---------------------------------------------------------

# Through a pseudo-terminal wine gives the program a console of its own, which
# draws with escape sequences of its own (taken out here) and wraps at 80
# columns.
on_console() {  # the arguments; prints what the console showed
  SHELL=/bin/bash timeout 120 script -qec "$(printf '%q ' "$wine64" "$exe" "$@")" /dev/null </dev/null 2>&1 |
    sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' | tr -d '\r'
}
on_console estimate clip.y4m >console-report.txt
check "console: the report's Japanese labels read right" grep -q '2 縦(BOT) = -3, 3 横(BOT) = -21' console-report.txt
on_console --top-h 2 素材.y4m 素材.y4m >console-refusal.txt
check "console: a message with a Japanese file name reads right" \
  grep -q "INPUT '素材.y4m' and OUTPUT '素材.y4m' are the same file" console-refusal.txt
on_console --top-h 2 clip.y4m console-out.y4m >console-progress.txt
check "console: the progress line" grep -q 'zelvane: 10/10 frames  100%' console-progress.txt

# --- The same file in two spellings is refused ------------------------------

ln -f clip.y4m hard-link.y4m
mkdir -p sub
refused() {  # the arguments, and how standard streams are redirected
  local redirect=$1
  shift
  case $redirect in
    none) win "$@" >/dev/null 2>refusal.err ;;
    stdin) win "$@" <clip.y4m >/dev/null 2>refusal.err ;;
    stdout) win "$@" >>clip.y4m 2>refusal.err ;;
  esac
  local status=$?
  if [ $status -ne 2 ] || ! grep -q "are the same file" refusal.err || ! cmp -s clip.y4m clip.reference; then
    echo "    status $status: $(crlf_to_lf <refusal.err | head -n 1)"
    cp clip.reference clip.y4m
    return 1
  fi
}
check "refused: another case (CLIP.Y4M)" refused none --top-h 2 clip.y4m CLIP.Y4M
check "refused: .\\clip.y4m" refused none --top-h 2 clip.y4m '.\clip.y4m'
check "refused: sub\\..\\clip.y4m" refused none --top-h 2 clip.y4m 'sub\..\clip.y4m'
check "refused: a hard link" refused none --top-h 2 clip.y4m hard-link.y4m
# A long name's 8.3 alias, as the system lists it.
cp clip.y4m long-clip-name.y4m
short_name=$(timeout 60 "$wine64" cmd /c dir /x long-clip-name.y4m 2>/dev/null | tr -d '\r' |
  awk '/long-clip-name.y4m$/ {print $(NF - 1)}')
echo "    8.3 alias of long-clip-name.y4m: ${short_name:-none}"
short_alias_refused() {
  [ -n "$short_name" ] && [ "$short_name" != long-clip-name.y4m ] || return 1
  win --top-h 2 long-clip-name.y4m "$short_name" >/dev/null 2>refusal.err
  local status=$?
  [ $status -eq 2 ] && grep -q "are the same file" refusal.err && cmp -s long-clip-name.y4m clip.reference
}
check "refused: the 8.3 alias" short_alias_refused
check "refused: the preview as the input" refused none --top-h 2 --preview 0:Clip.y4m clip.y4m out.y4m
check "refused: standard input redirected from OUTPUT" refused stdin --top-h 2 - clip.y4m
check "refused: standard output appended to INPUT" refused stdout --top-h 2 clip.y4m
# Distinct files still pass, by name and redirected.
win --top-h 2 clip.y4m other.y4m 2>/dev/null
check "distinct files are accepted" test $? -eq 0
win --top-h 2 - other.y4m <clip.y4m 2>/dev/null
check "distinct redirected files are accepted" test $? -eq 0

# --- Ctrl-C -----------------------------------------------------------------

# Wine turns SIGINT into the console's Ctrl-C event. Three whole frames and
# part of the fourth arrive through a pipe; after the stop the pipe closes,
# as the program upstream on the same console does on its own Ctrl-C (wine
# cannot cancel a read waiting on a pipe, which Windows does). The three
# frames are written whole, the part is dropped, and the status is 130.
"$linux" --top-h 2 clip.y4m linux-whole.y4m
head -c $((header_bytes + 3 * frame_bytes)) linux-whole.y4m >linux-three.y4m
rm -f input.fifo
mkfifo input.fifo
# timeout passes SIGINT on to wine. --foreground makes that once: without
# it timeout signals the child and then the child's whole process group, and
# a second Ctrl-C, when wine takes them apart, means "stop now" (status 130,
# no message).
timeout --foreground 120 "$wine64" "$exe" --top-h 2 - interrupted.y4m <input.fifo 2>interrupted.err &
tool=$!
exec 3>input.fifo
head -c $((header_bytes + 3 * frame_bytes + 100)) clip.y4m >&3 &
writer=$!
waited=0
while [ "$(stat -c %s interrupted.y4m 2>/dev/null || echo 0)" -lt $((header_bytes + 3 * frame_bytes)) ] &&
  [ $waited -lt 60 ]; do
  sleep 0.5
  waited=$((waited + 1))
done
kill -INT $tool
sleep 1
wait $writer
exec 3>&-
wait $tool
status=$?
check "Ctrl-C: exit status 130" test $status -eq 130
check "Ctrl-C: 'interrupted after 3 frames'" grep -q "interrupted after 3 frames" interrupted.err
check "Ctrl-C: three whole frames written" cmp -s linux-three.y4m interrupted.y4m

echo "wine64 tool checks: $passed passed, $failed failed"
[ $failed -eq 0 ]
