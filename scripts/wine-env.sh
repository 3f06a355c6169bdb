# Sourced by the scripts: a throwaway Wine prefix, a running wineserver and an
# X display.  Call wine_env_start; the EXIT trap tears everything down.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="
_wine_tmp=""
_xvfb_pid=""

wine_env_cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -n "$_wine_tmp" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  [ -n "$_xvfb_pid" ] && kill "$_xvfb_pid" >/dev/null 2>&1 || true
  [ -n "$_wine_tmp" ] && rm -rf "$_wine_tmp"
  return 0
}

# wine_env_display: starts a private Xvfb when there is no X display (the EXIT
# trap that wine_env_start sets, or the caller's own, stops it).
wine_env_display() {
  if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 140); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      _xvfb_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      break
    done
  fi
}

# wine_env_fonts: puts Wine's own Marlett into the prefix's Fonts folder. Debian's
# Wine does not load the fonts of its data folder, and without Marlett every
# caption's close box is drawn as the letter "r". Only Marlett: it draws frame
# controls alone, so the program's text keeps the fonts it has everywhere.
# Then links the faces the program's fonts resolve to (Tahoma and Courier New
# become Liberation Sans and Mono) to faces that cover Japanese, Chinese,
# Korean and symbols (scripts/setup.sh installs them), so that the tree and
# the dialogs draw those characters instead of boxes.
wine_env_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" dir
  if [ ! -f "$fonts/marlett.ttf" ]; then
    for dir in /usr/share/wine/fonts /usr/local/share/wine/fonts /opt/wine*/share/wine/fonts; do
      if [ -f "$dir/marlett.ttf" ]; then
        mkdir -p "$fonts"
        cp "$dir/marlett.ttf" "$fonts/"
        break
      fi
    done
  fi
  wine_env_font_links
}

# A REG_MULTI_SZ value as a .reg file writes it: hex(7): and its UTF-16 bytes.
_wine_multi_sz() {
  local item data=""
  for item in "$@"; do data+="$item"$'\x01'; done
  printf '%s\x01' "$data" | tr '\001' '\000' | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
    tr -s ' \n' ',,' | sed 's/^,//; s/,$//'
}

wine_env_font_links() {
  local marker="$WINEPREFIX/.rillcaster-font-links-bold" reg
  [ -f "$marker" ] && return 0
  local sans=("NotoSansCJK-Regular.ttc,Noto Sans CJK JP" "DejaVuSans.ttf,DejaVu Sans")
  local mono=("NotoSansCJK-Regular.ttc,Noto Sans Mono CJK JP" "DejaVuSansMono.ttf,DejaVu Sans Mono")
  local sans_bold=("NotoSansCJK-Bold.ttc,Noto Sans CJK JP" "DejaVuSans-Bold.ttf,DejaVu Sans")
  local mono_bold=("NotoSansCJK-Bold.ttc,Noto Sans Mono CJK JP" "DejaVuSansMono-Bold.ttf,DejaVu Sans Mono")
  reg=$(mktemp --suffix=.reg)
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    # A linked name is found through its first face, so the program's names
    # lead with the face they stand for today.
    printf '"Tahoma"=hex(7):%s\r\n' "$(_wine_multi_sz "LiberationSans-Regular.ttf,Liberation Sans" "${sans[@]}")"
    printf '"Liberation Sans"=hex(7):%s\r\n' "$(_wine_multi_sz "${sans[@]}")"
    printf '"Courier New"=hex(7):%s\r\n' "$(_wine_multi_sz "LiberationMono-Regular.ttf,Liberation Mono" "${mono[@]}")"
    printf '"Liberation Mono"=hex(7):%s\r\n' "$(_wine_multi_sz "${mono[@]}")"
    # A bold face is linked under its own name ("Tahoma Bold"): without these
    # the tree's bold new headlines in Japanese, Chinese or Korean are boxes.
    printf '"Tahoma Bold"=hex(7):%s\r\n' "$(_wine_multi_sz "LiberationSans-Bold.ttf,Liberation Sans" "${sans_bold[@]}")"
    printf '"Liberation Sans Bold"=hex(7):%s\r\n' "$(_wine_multi_sz "${sans_bold[@]}")"
    printf '"DejaVu Sans Bold"=hex(7):%s\r\n' "$(_wine_multi_sz "${sans_bold[@]:0:1}")"
    printf '"Courier New Bold"=hex(7):%s\r\n' "$(_wine_multi_sz "LiberationMono-Bold.ttf,Liberation Mono" "${mono_bold[@]}")"
    printf '"Liberation Mono Bold"=hex(7):%s\r\n' "$(_wine_multi_sz "${mono_bold[@]}")"
  } | iconv -f UTF-8 -t UTF-16 >"$reg"
  if wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1; then
    touch "$marker"
  fi
  rm -f "$reg"
  return 0
}

# wine_env_start [prefix]: without an argument the prefix is a fresh temporary one.
wine_env_start() {
  if [ -n "${1:-}" ]; then
    export WINEPREFIX="$1"
  else
    _wine_tmp=$(mktemp -d)
    export WINEPREFIX="$_wine_tmp/prefix"
  fi
  trap wine_env_cleanup EXIT
  wine_env_display
  mkdir -p "$WINEPREFIX"
  # A persistent server first, so that wineboot and every later process share it.
  wineserver -p
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    # Bare Xvfb has no window manager, for which Wine waits about 2 s whenever a
    # managed top-level window (every dialog) goes away: leave windows unmanaged.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  fi
  wine_env_fonts
  mkdir -p "$WINEPREFIX/drive_c/My Documents"
}
