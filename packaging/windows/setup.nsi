; The setup program of the Windows programs (makensis, from
; packaging/windows/CMakeLists.txt, which passes STAGE, OUTFILE, VERSION,
; VERSION4 and ICON). Installs the staged folder under Program Files, a
; Start-menu entry for each program, an uninstaller, and lets the console's
; ports through Windows Firewall: TCP 6767 (buzzers), UDP 6767 (the buzzers'
; search) and TCP 6768 (browsers). The uninstaller takes all of it away again.
; A 64-bit setup for 64-bit programs; it also runs where only 64-bit Windows
; programs can (Wine without its 32-bit half).
Target amd64-unicode

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quizbuzzer"
!define MENU "$SMPROGRAMS\抢答器"

Name "抢答器 ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\quizbuzzer"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "quizbuzzer"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "抢答器安装程序"
VIAddVersionKey "CompanyName" "quizbuzzer maintainers"
VIAddVersionKey "LegalCopyright" "quizbuzzer maintainers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; One rule a port; named so that the uninstaller finds exactly its own.
!macro Firewall action proto port
  !if "${action}" == "add"
    nsExec::ExecToLog 'netsh advfirewall firewall add rule name="quizbuzzer ${proto} ${port}" dir=in action=allow protocol=${proto} localport=${port} program="$INSTDIR\console.exe" enable=yes'
  !else
    nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="quizbuzzer ${proto} ${port}"'
  !endif
  Pop $0
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "quizbuzzer"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\抢答器主持台.lnk" "$INSTDIR\console.exe" "" "$INSTDIR\console.exe" 0
  CreateShortcut "${MENU}\抢答器选手端.lnk" "$INSTDIR\buzzer.exe" "" "$INSTDIR\buzzer.exe" 0
  CreateShortcut "${MENU}\卸载抢答器.lnk" "$INSTDIR\uninstall.exe"

  !insertmacro Firewall add TCP 6767
  !insertmacro Firewall add UDP 6767
  !insertmacro Firewall add TCP 6768

  WriteRegStr HKLM "${KEY}" "DisplayName" "抢答器 (quizbuzzer)"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "quizbuzzer maintainers"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\console.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !insertmacro Firewall delete TCP 6767
  !insertmacro Firewall delete UDP 6767
  !insertmacro Firewall delete TCP 6768

  Delete "${MENU}\抢答器主持台.lnk"
  Delete "${MENU}\抢答器选手端.lnk"
  Delete "${MENU}\卸载抢答器.lnk"
  RMDir "${MENU}"
  ; What the setup put there, by name: the folder may have been one the
  ; owner chose with other files in it.
  Delete "$INSTDIR\console.exe"
  Delete "$INSTDIR\buzzer.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\ip.txt"
  Delete "$INSTDIR\back.jpg"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\guide"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
