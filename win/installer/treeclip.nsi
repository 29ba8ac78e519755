; The per-user installer of treeclip for 64-bit Windows: the window and
; treeclip-cli in %LOCALAPPDATA%\Programs\treeclip, a Start menu shortcut,
; an entry in Apps & features and a verb on folders and folder backgrounds in
; Explorer. Everything lives under the user's own profile and HKCU, so no
; administrator is asked. The uninstaller removes all of it.
;
; scripts/package-windows builds it; by hand, from the source folder:
;   makensis -WX -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DSTAGE=DIR -DICON=FILE.ico \
;     -DOUTFILE=treeclip-setup-0.1.0.exe win/installer/treeclip.nsi
; STAGE holds treeclip.exe, treeclip-cli.exe and copyright.txt.

!macro Required name
  !ifndef ${name}
    !error "${name} must be defined (-D${name}=VALUE)"
  !endif
!macroend
!insertmacro Required VERSION
!insertmacro Required STAGE
!insertmacro Required ICON
!insertmacro Required OUTFILE

Unicode true
; The 64-bit stub: the 32-bit one needs WoW64, which a 64-bit-only system
; (Wine's included) does not have, and it then fails without a word.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all

!include MUI2.nsh
!include FileFunc.nsh
!include Integration.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\treeclip"
!define FOLDER_VERB_KEY "Software\Classes\Directory\shell\treeclip"
!define BACKGROUND_VERB_KEY "Software\Classes\Directory\Background\shell\treeclip"
!define PUBLISHER "treeclip developers"

Name "treeclip"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\treeclip"
; An update goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
; The footer names the program rather than the tool that made the installer.
BrandingText "treeclip ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\treeclip.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; No language dialog: the installer starts in the system's UI language when
; it is one of these, and in the first (English) otherwise.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString FolderVerb ${LANG_ENGLISH} "List files with treeclip"
LangString FolderVerb ${LANG_JAPANESE} "treeclip でファイル一覧"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "treeclip"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "treeclip setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 the treeclip developers"

; WriteVerb KEY: the Explorer verb under KEY, in the installer's language.
!macro WriteVerb key
  WriteRegStr HKCU "${key}" "" "$(FolderVerb)"
  WriteRegStr HKCU "${key}" "Icon" "$INSTDIR\treeclip.exe,0"
  WriteRegStr HKCU "${key}\command" "" '"$INSTDIR\treeclip.exe" "%V"'
!macroend

Section
  SetOutPath "$INSTDIR"
  File "${STAGE}/treeclip.exe"
  File "${STAGE}/treeclip-cli.exe"
  File "${STAGE}/copyright.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\treeclip.lnk" "$INSTDIR\treeclip.exe"

  !insertmacro WriteVerb "${FOLDER_VERB_KEY}"
  !insertmacro WriteVerb "${BACKGROUND_VERB_KEY}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "treeclip"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\treeclip.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps & features reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Explorer reads verbs again only when told.
  ${NotifyShell_AssocChanged}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\treeclip.exe"
  Delete "$INSTDIR\treeclip-cli.exe"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a folder the user chose may hold files of their own.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\treeclip.lnk"
  DeleteRegKey HKCU "${FOLDER_VERB_KEY}"
  DeleteRegKey HKCU "${BACKGROUND_VERB_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${NotifyShell_AssocChanged}
SectionEnd
