# Sourced by the scripts that run the Windows build under Wine: makes the
# throw-away prefix in $WINEPREFIX ready for windows to be shown and read.
#   make_wine_prefix
# Wine has none of the Windows UI fonts and draws Japanese as boxes where a
# window asks for one of them; each is replaced by Noto Sans CJK JP (from
# fonts-noto-cjk), which holds the Latin letters too, so captions are drawn
# and measured with real glyphs in both languages.
make_wine_prefix() {
  local started font
  started=$(date +%s%N)
  wine cmd /c exit >/dev/null 2>&1 || true
  for font in "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" \
    "Yu Gothic UI" "Meiryo UI" "MS Gothic" "MS PGothic"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "Noto Sans CJK JP" /f \
      >/dev/null 2>&1
  done
  wineserver -w 2>/dev/null || true
  echo "windows: Wine prefix ready in $((($(date +%s%N) - started) / 1000000)) ms"
}
