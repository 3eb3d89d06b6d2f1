; The Windows installer of Tandrel: per user, no administrator rights, everything under the
; player's own folders. scripts/package-windows.sh builds it:
;
;   makensis -DVERSION=2.0.0 -DPROGRAMS=<folder of the three programs> -DOUTFILE=<setup.exe>
;            [-DICON=<Tandrel.ico>] [-DSIGN_SCRIPT=<packaging/windows/sign.sh>]
;            [-DWEBVIEW2_BOOTSTRAPPER=<MicrosoftEdgeWebview2Setup.exe>] Tandrel.nsi
;
; Command line: /S installs silently (no desktop shortcut); with /WEBVIEW2 a silent install also
; runs the packed WebView2 bootstrapper when the runtime is missing. The uninstaller takes /S
; (games and settings kept) and /DELETEDATA (also deletes them, without asking).
; Exit codes: 0 done; 1 cancelled by the player; 2 refused, Tandrel is running (or another
; error); 3 installed, but the WebView2 runtime is missing (the launcher will not start until it
; is there) / uninstalled, but some of the player's data could not be deleted.
; Each install adds its lines to install.log in the install folder.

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
!define LOG "$INSTDIR\install.log"

Name "Tandrel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tandrel"
; An upgrade goes where the previous version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tandrel ${VERSION}"

; Signed with the release certificate when one is given, and time-stamped when an address is
; given (packaging/windows/sign.sh reads both from the environment); the uninstaller before it
; is packed into the installer.
!ifdef SIGN_SCRIPT
  !define SIGN_COMMAND 'sh "${SIGN_SCRIPT}" "%1"'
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

; ---- A running Tandrel ----

; Sets $R9 to 1 when Tandrel runs: its window is open, or a process runs one of the programs of
; the install folder (the window may not be open yet, or a tandrel-cli may be at work). The
; processes' images are compared by their full path, so a Tandrel elsewhere (the portable one)
; does not count; processes that cannot be asked (another user's) are passed over.
!macro RunningFunctions UN
Function ${UN}FindRunningProgram
  StrCpy $R9 0
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 != 0
    StrCpy $R9 1
    Return
  ${EndIf}
  ; The folder as the system names a process's image: in its long form.
  StrCpy $R8 $INSTDIR
  System::Call "kernel32::GetLongPathNameW(w '$INSTDIR', w .r1, i ${NSIS_MAX_STRLEN}) i .r2"
  ${If} $2 <> 0
  ${AndIf} $2 < ${NSIS_MAX_STRLEN}
    StrCpy $R8 $1
  ${EndIf}
  System::Alloc 65536  ; room for 16384 process ids
  Pop $0
  System::Call "kernel32::K32EnumProcesses(p r0, i 65536, *i .r1) i .r2"
  ${If} $2 <> 0
    IntOp $1 $1 / 4
    StrCpy $3 0
    ${DoWhile} $3 < $1
      IntOp $4 $3 * 4
      IntPtrOp $4 $0 + $4
      System::Call "*$4(i .r5)"
      ; PROCESS_QUERY_LIMITED_INFORMATION
      System::Call "kernel32::OpenProcess(i 0x1000, i 0, i r5) p .r6"
      ${If} $6 P<> 0
        StrCpy $7 ""
        System::Call "kernel32::QueryFullProcessImageNameW(p r6, i 0, w .r7, *i ${NSIS_MAX_STRLEN}) i .r8"
        System::Call "kernel32::CloseHandle(p r6)"
        ${If} $8 <> 0
          ${GetParent} $7 $9
          ${GetFileName} $7 $7
          ${If} $9 == $R8
          ${OrIf} $9 == $INSTDIR
            ${If} $7 == "BraskLauncher.exe"
            ${OrIf} $7 == "tandrel-cli.exe"
            ${OrIf} $7 == "tandrel-pack.exe"
              StrCpy $R9 1
            ${EndIf}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
  ${EndIf}
  System::Free $0
FunctionEnd

; Asks the player to close Tandrel for as long as it runs; $R9 is 1 when the player gave up
; (always in a silent run, which cannot ask).
Function ${UN}WaitUntilClosed
  again:
  Call ${UN}FindRunningProgram
  ${If} $R9 == 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDCANCEL IDRETRY again
  ${EndIf}
FunctionEnd
!macroend
!insertmacro RunningFunctions ""
!insertmacro RunningFunctions "un."

; ---- Install ----

; Adds a line to the install log (in the install folder, kept across upgrades until the
; uninstall) and to the details shown.
!macro Log TEXT
  Push "${TEXT}"
  Call Log
!macroend
Function Log
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  DetailPrint $0
  ${GetTime} "" "L" $2 $3 $4 $5 $6 $7 $8
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $1 "${LOG}" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWrite $1 "$4-$3-$2 $6:$7:$8 $0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  ; A running launcher holds its programs: they could not be replaced.
  Call WaitUntilClosed
  ${If} $R9 == 1
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Section "Tandrel" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro Log "Tandrel ${VERSION}: installazione in $INSTDIR"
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
SectionEnd

; The window needs the WebView2 runtime. Microsoft's bootstrapper, when one is packed, installs
; it (downloading it from Microsoft): the player is asked first, and a silent install runs it
; only with /WEBVIEW2. Without one, the player is offered Microsoft's download page. An install
; that ends without the runtime says so in the log and ends with 3.
Section "-WebView2"
  Call FindWebView2
  ${If} $WebView2Found == 0
    StrCpy $R0 0  ; whether the player still wants the runtime pointed out
    !ifdef WEBVIEW2_BOOTSTRAPPER
      ${If} ${Silent}
        ${GetParameters} $1
        ClearErrors
        ${GetOptions} $1 "/WEBVIEW2" $2
        ${IfNot} ${Errors}
          Call RunWebView2Bootstrapper
        ${EndIf}
      ${Else}
        MessageBox MB_YESNO|MB_ICONQUESTION "Tandrel ha bisogno di Microsoft Edge WebView2 Runtime, che non e installato su questo computer.$\r$\n$\r$\nVuoi installarlo ora? Il programma di Microsoft lo scarica da Internet." IDNO +3
        Call RunWebView2Bootstrapper
        StrCpy $R0 1
      ${EndIf}
    !else
      StrCpy $R0 1
    !endif
    ${If} $WebView2Found == 0
    ${AndIf} $R0 == 1
    ${AndIfNot} ${Silent}
      MessageBox MB_YESNO|MB_ICONINFORMATION "Tandrel ha bisogno di Microsoft Edge WebView2 Runtime, che non e installato su questo computer.$\r$\n$\r$\nVuoi aprire la pagina ufficiale di Microsoft per scaricarlo gratuitamente?" IDNO +2
      ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    ${EndIf}
  ${EndIf}
  ${If} $WebView2Found == 0
    !insertmacro Log "Microsoft Edge WebView2 Runtime non trovato: Tandrel non si avvia finche non e installato (${WEBVIEW2_DOWNLOAD}). Codice di uscita 3."
    SetErrorLevel 3
  ${Else}
    !insertmacro Log "Installazione completata."
  ${EndIf}
SectionEnd

!ifdef WEBVIEW2_BOOTSTRAPPER
Function RunWebView2Bootstrapper
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${WEBVIEW2_BOOTSTRAPPER}"
  SetOutPath "$INSTDIR"
  !insertmacro Log "Installazione di Microsoft Edge WebView2 Runtime con il programma di Microsoft..."
  ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install' $0
  !insertmacro Log "Programma di Microsoft terminato con codice $0."
  Call FindWebView2
FunctionEnd
!endif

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
  ; The player's own folders, also when the uninstaller runs elevated: the data to delete is
  ; theirs, in the folders their launcher used.
  SetShellVarContext current
  Call un.WaitUntilClosed
  ${If} $R9 == 1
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

  ; The player's data, while tandrel-cli.exe, which removes it, is still there.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETEDATA" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Eliminare anche i giochi installati da Tandrel e le sue impostazioni?$\r$\n$\r$\nGli altri file delle cartelle dei giochi restano dove sono. Scegli No per conservare tutto: reinstallando Tandrel lo ritroverai." /SD IDNO IDNO keep
  ${EndIf}
  Call un.DeletePlayerData
  keep:

  Delete "$INSTDIR\tandrel-cli.exe"
  Delete "$INSTDIR\tandrel-pack.exe"
  Delete "$INSTDIR\install.log"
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
SectionEnd

; The game folders the launcher made (its list, in the local data) that are still its games, then
; its settings and local data: tandrel-cli removes them by handle, links as links, at any depth.
; Other folders of a games folder the player chose stay. A game still running keeps its folder;
; the player may try again, and a silent uninstall ends with 3.
Function un.DeletePlayerData
  again:
  DetailPrint "Eliminazione dei giochi e dei dati di Tandrel..."
  nsExec::ExecToLog '"$INSTDIR\tandrel-cli.exe" remove_player_data "$LOCALAPPDATA" "$APPDATA"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Dati di Tandrel non eliminati del tutto (codice $0)."
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Alcuni giochi o dati di Tandrel non sono stati eliminati (i dettagli dicono quali): forse un gioco e ancora in esecuzione. Chiudilo e riprova, o annulla per lasciarli dove sono." /SD IDCANCEL IDRETRY again
    SetErrorLevel 3
  ${EndIf}
FunctionEnd
