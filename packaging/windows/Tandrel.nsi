; The Windows installer of Tandrel: per user, no administrator rights, everything under the
; player's own folders. scripts/package-windows.sh builds it:
;
;   makensis -DVERSION=2.0.0 -DPROGRAMS=<folder of the three programs> -DOUTFILE=<setup.exe>
;            [-DICON=<Tandrel.ico>] [-DSIGN_CERT=<cert.pem> -DSIGN_KEY=<key.pem>] Tandrel.nsi
;
; Command line: /S installs silently (no desktop shortcut). The uninstaller takes /S (games and
; settings kept) and /DELETEDATA (also deletes them, without asking).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | PROGRAMS | OUTFILE
  !error "makensis needs -DVERSION=, -DPROGRAMS= and -DOUTFILE="
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandrel"
!define WEBVIEW2_GUID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
; The top-level window of BraskLauncher.exe.
!define WINDOW_CLASS "TandrelWindow"
!define RUNNING_TEXT "Tandrel e in esecuzione: chiudilo e riprova."

Name "Tandrel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tandrel"
; An upgrade goes where the previous version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tandrel ${VERSION}"

; Signed with the release certificate when one is given; the uninstaller before it is packed
; into the installer.
!ifdef SIGN_CERT
  !define SIGN_COMMAND 'osslsigncode sign -certs "${SIGN_CERT}" -key "${SIGN_KEY}" -n Tandrel -h sha256 -in "%1" -out "%1.signed" > /dev/null && mv -f "%1.signed" "%1"'
  !uninstfinalize '${SIGN_COMMAND}' = 0
  !finalize '${SIGN_COMMAND}' = 0
!endif

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\BraskLauncher.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Avvia Tandrel"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

; The same version details as the programs' own, which carry no copyright line.
!pragma warning disable 9100
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ITALIAN} "ProductName" "Tandrel"
VIAddVersionKey /LANG=${LANG_ITALIAN} "CompanyName" "Tandrel"
VIAddVersionKey /LANG=${LANG_ITALIAN} "FileDescription" "Installazione di Tandrel"
VIAddVersionKey /LANG=${LANG_ITALIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ITALIAN} "ProductVersion" "${VERSION}"

Var WebView2Found

Function .onInit
  ; A running launcher holds its program: it could not be replaced.
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Section "Tandrel" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; Only the programs are written: the player's settings (%APPDATA%\Tandrel) and data and games
  ; (%LOCALAPPDATA%\Tandrel) stay as they are across upgrades.
  File "${PROGRAMS}/BraskLauncher.exe"
  File "${PROGRAMS}/tandrel-cli.exe"
  File "${PROGRAMS}/tandrel-pack.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Tandrel.lnk" "$INSTDIR\BraskLauncher.exe"
SectionEnd

Section /o "Collegamento sul desktop" SecDesktop
  CreateShortcut "$DESKTOP\Tandrel.lnk" "$INSTDIR\BraskLauncher.exe"
SectionEnd

Section "-Registration"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tandrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tandrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\BraskLauncher.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The window needs the WebView2 runtime, which cannot come with the installer: point the
  ; player to Microsoft's download page when it is missing.
  Call FindWebView2
  ${If} $WebView2Found == 0
  ${AndIfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONINFORMATION "Tandrel ha bisogno di Microsoft Edge WebView2 Runtime, che non e installato su questo computer.$\r$\n$\r$\nVuoi aprire la pagina ufficiale di Microsoft per scaricarlo gratuitamente?" IDNO +2
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${EndIf}
SectionEnd

; The runtime's Edge Update registration, for the user, then for the machine (kept in the 32-bit
; view): the value EBWebView of its client state, where the launcher looks, or the version pv of
; its client entry. Sets $WebView2Found to 1 or 0. The launcher also wants version 86 or later
; and the runtime's library in place, and says so itself when they are not.
!macro WebView2Key ROOT
  ReadRegStr $0 ${ROOT} "Software\Microsoft\EdgeUpdate\ClientState\${WEBVIEW2_GUID}" "EBWebView"
  ${If} $0 != ""
    StrCpy $WebView2Found 1
  ${EndIf}
  ReadRegStr $0 ${ROOT} "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_GUID}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    StrCpy $WebView2Found 1
  ${EndIf}
!macroend

Function FindWebView2
  StrCpy $WebView2Found 0
  !insertmacro WebView2Key HKCU
  SetRegView 32
  !insertmacro WebView2Key HKLM
  SetRegView default
FunctionEnd

; ---- Uninstaller ----

Function un.onInit
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The launcher first: if it is in use nothing else is touched.
  ${If} ${FileExists} "$INSTDIR\BraskLauncher.exe"
    Delete "$INSTDIR\BraskLauncher.exe"
    ${If} ${FileExists} "$INSTDIR\BraskLauncher.exe"
      MessageBox MB_OK|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\tandrel-cli.exe"
  Delete "$INSTDIR\tandrel-pack.exe"
  ; What a self-update may leave: the portable package's notes, the previous programs and its
  ; working folders.
  Delete "$INSTDIR\LEGGIMI.txt"
  Delete "$INSTDIR\BraskLauncher.exe.old"
  Delete "$INSTDIR\tandrel-cli.exe.old"
  Delete "$INSTDIR\tandrel-pack.exe.old"
  FindFirst $0 $1 "$INSTDIR\.tandrel-*"
  ${DoWhile} $1 != ""
    RMDir /r "$INSTDIR\$1"
    FindNext $0 $1
  ${Loop}
  FindClose $0
  Delete "$INSTDIR\Uninstall.exe"
  ; Never recursive: only an empty folder goes.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Tandrel.lnk"
  Delete "$DESKTOP\Tandrel.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETEDATA" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Eliminare anche i giochi installati e le impostazioni di Tandrel?$\r$\n$\r$\nScegli No per conservarli: reinstallando Tandrel li ritroverai." /SD IDNO IDNO keep
  ${EndIf}
  Call un.DeleteGamesAndSettings
  keep:
SectionEnd

; The games (the install folder chosen in the settings, read before they go, and the default
; one inside the local data), then the settings and the local data.
Function un.DeleteGamesAndSettings
  Call un.ChosenGamesFolder
  ${If} $R0 != ""
    Call un.DeleteGameFolders
  ${EndIf}
  RMDir /r "$APPDATA\Tandrel"
  RMDir /r "$LOCALAPPDATA\Tandrel"
FunctionEnd

; Only the folders the launcher made in the chosen folder go (those with an install record or
; the downloaded packages), then the folder itself if nothing else is left in it: the player may
; have picked a folder that holds other things too. $R0: the folder.
Function un.DeleteGameFolders
  FindFirst $0 $1 "$R0\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      ${If} ${FileExists} "$R0\$1\install.json"
      ${OrIf} ${FileExists} "$R0\$1\_chunks\*"
        RMDir /r "$R0\$1"
      ${EndIf}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  RMDir "$R0"
FunctionEnd

; Skips blanks in $3 from position $5.
!macro SkipBlanks
  ${Do}
    StrCpy $6 $3 1 $5
    ${If} $6 != " "
    ${AndIf} $6 != "$\t"
    ${AndIf} $6 != "$\r"
    ${AndIf} $6 != "$\n"
      ${ExitDo}
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}
!macroend

; Sets $R0 to the folder stored as "install_dir" in settings.json, or to "" when there is none
; or it cannot be read simply. The launcher writes the file as UTF-8 with install_dir as its
; first key; only its first kilobyte is read, and a value with escapes other than \\, \/ and \"
; counts as unreadable.
Function un.ChosenGamesFolder
  StrCpy $R0 ""
  ClearErrors
  FileOpen $0 "$APPDATA\Tandrel\settings.json" r
  ${If} ${Errors}
    Return
  ${EndIf}
  System::Alloc 1001  ; zeroed: the text read ends with a NUL
  Pop $1
  System::Call "kernel32::ReadFile(p r0, p r1, i 1000, *i .r2, p 0)"
  FileClose $0
  System::Call "kernel32::MultiByteToWideChar(i 65001, i 0, p r1, i -1, w .r3, i ${NSIS_MAX_STRLEN})"
  System::Free $1

  ; The key, with its quotes (a quote inside a value is always escaped).
  StrLen $4 $3
  StrCpy $5 0
  ${Do}
    ${If} $5 >= $4
      Return
    ${EndIf}
    StrCpy $6 $3 13 $5
    ${IfThen} $6 S== '"install_dir"' ${|} ${ExitDo} ${|}
    IntOp $5 $5 + 1
  ${Loop}
  IntOp $5 $5 + 13
  !insertmacro SkipBlanks
  ${IfThen} $6 != ":" ${|} Return ${|}
  IntOp $5 $5 + 1
  !insertmacro SkipBlanks
  ${IfThen} $6 != '"' ${|} Return ${|}  ; null: the default folder
  IntOp $5 $5 + 1

  StrCpy $7 ""
  ${Do}
    StrCpy $6 $3 1 $5
    IntOp $5 $5 + 1
    ${If} $6 == ""
      Return  ; cut short
    ${ElseIf} $6 S== '"'
      ${ExitDo}
    ${ElseIf} $6 S== "\"
      StrCpy $6 $3 1 $5
      IntOp $5 $5 + 1
      ${If} $6 S!= "\"
      ${AndIf} $6 S!= "/"
      ${AndIf} $6 S!= '"'
        Return
      ${EndIf}
    ${EndIf}
    StrCpy $7 "$7$6"
  ${Loop}

  ; A full path only: a drive (C:\...) or a network share (\\server\share).
  StrCpy $6 $7 2 1
  StrCpy $8 $7 2
  ${If} $6 == ":\"
  ${OrIf} $8 == "\\"
    StrCpy $R0 $7
  ${EndIf}
FunctionEnd
