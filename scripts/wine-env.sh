# Sourced by the scripts that run the Windows build under Wine: a private 64-bit prefix with no
# desktop integration, fonts for Qt and the system's CJK font, and no Mono or Gecko dialogs.
#
#   source scripts/wine-env.sh
#   wine_setup_prefix <prefix folder> [null|x11]
#
# "null" (the default) gives Wine's null display driver: windows exist and take every call, with
# no X server; "x11" draws on $DISPLAY (screenshots).

wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

# Wine's own processes (wineserver, services) must not inherit the caller's output, or they would
# hold its pipes open; hence the redirections.
wine_quiet() { "$wine" "$@" </dev/null >/dev/null 2>&1; }

wine_setup_prefix() {
    export WINEPREFIX="$1"
    local graphics="${2:-null}"
    if [ "$graphics" = null ]; then
        unset DISPLAY WAYLAND_DISPLAY
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wine_quiet wineboot -i
        "$wineserver" -w
    fi
    wine_quiet reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f

    # Qt's offscreen platform (the window tests) reads every font from one folder; the real
    # windows draw with the prefix's fonts. Both get a Latin and a CJK font from Debian, and the
    # prefix gets Wine's own Tahoma and Marlett (dialog text and caption buttons).
    local fonts="$WINEPREFIX/qt-fonts"
    local windows_fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts" "$windows_fonts"
    local font
    for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
        /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
        /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc; do
        [ -f "$font" ] || { echo "missing font $font (scripts/setup.sh installs it)" >&2; return 1; }
        cp -u "$font" "$fonts/"
        cp -u "$font" "$windows_fonts/"
    done
    for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
        /usr/share/wine/fonts/marlett.ttf; do
        [ -f "$font" ] && cp -u "$font" "$windows_fonts/"
    done
    # Wine draws captions and dialogs in Tahoma: link the CJK font to those faces, as Windows
    # does for its own, so Chinese window titles show.
    local face
    for face in Tahoma "Tahoma Bold" "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2"; do
        wine_quiet reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
            /v "$face" /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK SC' /f
    done
    # Wine hands a Windows program no QT_* variable of the Unix environment: Qt reads them from
    # the user's Windows environment instead.
    wine_quiet reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "$("$wine" winepath -w "$fonts" 2>/dev/null)" /f
}
