; The Windows installer: both programs, the Qt libraries and plugins, the INI files and the
; licence texts into Program Files\Pinwright, a Start-menu entry, and an uninstaller that
; removes exactly what was installed (the user's settings in the registry and in
; %APPDATA%\Pinwright stay, as Windows programs leave them).
; makensis -DPKG=<package folder> -DLISTS=<folder of the file lists> -DOUT=<setup.exe>
;          -DICON=<pinwright.ico> -DVERSION=1.2.3 -DFILEVERSION=1.2.3.4 pinwright.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"

Name "Pinwright ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Pinwright"
InstallDirRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pinwright" "InstallLocation"
RequestExecutionLevel admin
BrandingText "Pinwright ${VERSION}"

VIProductVersion "${FILEVERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Pinwright"
VIAddVersionKey /LANG=1033 "FileDescription" "Pinwright setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${FILEVERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Pinwright developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\pinwright.exe"
!insertmacro MUI_PAGE_LICENSE "${PKG}\licenses\GPL-3.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pinwright"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Pinwright"
  SetShellVarContext all
  !include "${LISTS}\install-files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Pinwright"
  CreateShortcut "$SMPROGRAMS\Pinwright\Pinwright.lnk" "$INSTDIR\pinwright.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pinwright"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pinwright developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pinwright.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !include "${LISTS}\uninstall-files.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Pinwright\Pinwright.lnk"
  RMDir "$SMPROGRAMS\Pinwright"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
