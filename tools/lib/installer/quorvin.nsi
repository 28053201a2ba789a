; The reference installer of a Quorvin application, built by tools/make-installer.sh, which
; writes the definitions this script includes (generated.nsh): APP_NAME, VERSION, LAYOUT
; (flat or versioned), SCOPE (user or machine), STAGE (Quorvin.exe and app\, where setup.exe
; is written), and optionally SIGN_UNINSTALLER and INTERRUPT_BEFORE_SWITCH; and the macros
; that place the application's files of a flat layout.
;
; Every instant of an install leaves a folder that starts the old or the new version:
;   1. everything is unpacked into _new\ first (a start never sees a half-written folder);
;   2. the version folder (versioned) or each file (flat) is renamed into place; a file in
;      use is renamed aside into _old\ first (Windows lets a loaded module or a running
;      program be renamed, not overwritten or deleted);
;   3. "pv" is written last, and a pin ("opv") is deleted;
;   4. version folders and files of earlier installs that no process uses are removed.
; install-manifest.txt lists what the install owns ("V version", "F file", "D folder"), so
; that the next install and the uninstaller remove exactly that.
Unicode true
!include /CHARSET=UTF8 "generated.nsh"
!include LogicLib.nsh

Name "${APP_NAME} ${VERSION}"
OutFile "${STAGE}/setup.exe"
SetCompressor /SOLID lzma
; No file times in the installer: its bytes depend on the files' contents only.
SetDateSave off
ShowInstDetails show
ShowUninstDetails show
!if "${SCOPE}" == "machine"
  RequestExecutionLevel admin
  InstallDir "$PROGRAMFILES\${APP_NAME}"
!else
  RequestExecutionLevel user
  InstallDir "$LOCALAPPDATA\${APP_NAME}"
!endif
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER} "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
!define MANIFEST "install-manifest.txt"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Machine      ; 1 when the values go under HKEY_LOCAL_MACHINE
Var Line         ; the manifest line being read
Var Kept         ; handle of the manifest being written
Var InUse        ; uninstall: something could not be removed

; Functions both the installer and the uninstaller need (NSIS wants "un." names for the
; uninstaller's copy).
!macro SHARED_FUNCTIONS UN
  ; The registry root Quorvin.exe will read for $INSTDIR: HKEY_LOCAL_MACHINE when the folder
  ; lies in the Program Files folder that SHGetFolderPathW gives a 32-bit program (its text
  ; begins with the folder's and goes on with a separator or not at all, so Program FilesX
  ; is outside), else HKEY_CURRENT_USER, as the launcher decides. SHCTX and $SMPROGRAMS
  ; follow SetShellVarContext. StrCmp compares without regard to case like the launcher, but
  ; folds non-ASCII letters too, which the launcher does not.
  Function ${UN}ChooseRoot
    StrCpy $Machine 0
    System::Call 'shell32::SHGetFolderPathW(p 0, i 0x26, p 0, i 0, w .r1) i .r0'
    IntCmp $0 0 compare user compare
    compare:
      StrCmp $1 "" user
      StrLen $2 $1
      StrCpy $3 $INSTDIR $2
      StrCmp $3 $1 0 user
      StrCpy $3 $1 1 -1
      StrCmp $3 "\" machine
      StrCmp $3 "/" machine
      StrCpy $3 $INSTDIR 1 $2
      StrCmp $3 "" machine
      StrCmp $3 "\" machine
      StrCmp $3 "/" machine user
    machine:
      StrCpy $Machine 1
      SetShellVarContext all
      Return
    user:
      SetShellVarContext current
  FunctionEnd

  ; Reads the next manifest line of file handle $0 into $Line without its line end; empty
  ; $Line at the end. A line whose path is empty, begins with a separator, holds "..", ":"
  ; or a wildcard (* ?), or names a version folder that does not begin with a digit ("V ."
  ; would be the install folder itself) is skipped: the manifest lies in a folder its user
  ; can write, and what it names is removed, elevated for a machine install; no path this
  ; installer writes is like that.
  Function ${UN}ReadManifestLine
    ${Do}
      ClearErrors
      FileRead $0 $Line
      ${If} ${Errors}
        StrCpy $Line ""
        Return
      ${EndIf}
      ${Do}
        StrCpy $1 $Line 1 -1
        ${If} $1 == "$\n"
        ${OrIf} $1 == "$\r"
          StrCpy $Line $Line -1
        ${Else}
          ${Break}
        ${EndIf}
      ${Loop}
      StrCpy $1 $Line 1 2
      ${If} $1 == ""
      ${OrIf} $1 == "\"
      ${OrIf} $1 == "/"
        ${Continue}
      ${EndIf}
      StrCpy $2 $Line 2
      ${If} $2 == "V "
        IntOp $2 $1 + 0
        ${If} $2 == 0
        ${AndIf} $1 != "0"
          ${Continue}
        ${EndIf}
      ${EndIf}
      StrCpy $2 2
      ${Do}
        StrCpy $1 $Line 2 $2
        ${If} $1 == ""
          Return
        ${EndIf}
        ${If} $1 == ".."
          ${Break}
        ${EndIf}
        StrCpy $1 $1 1
        ${If} $1 == ":"
        ${OrIf} $1 == "*"
        ${OrIf} $1 == "?"
          ${Break}
        ${EndIf}
        IntOp $2 $2 + 1
      ${Loop}
    ${Loop}
  FunctionEnd

  ; A version folder no process uses goes. Its Framework.dll is deleted first: Windows (and
  ; Wine) refuse while a launcher has it loaded, and it stays loaded until that process ends,
  ; so a refusal means "in use" and nothing of the folder is touched. Error flag: kept.
  Function ${UN}RemoveVersionFolder
    Exch $R0
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\$R0\Framework.dll"
      Delete "$INSTDIR\$R0\Framework.dll"
    ${EndIf}
    ; IfErrors, not ${If} ${Errors}: testing the flag clears it, and the caller tests it too.
    IfErrors kept
    RMDir /r "$INSTDIR\$R0"
    IfFileExists "$INSTDIR\$R0\*.*" kept
    Pop $R0
    Return
    kept:
      Pop $R0
      SetErrors
  FunctionEnd

  ; Empties _old\ as far as nothing there is in use.
  Function ${UN}CleanOld
    FindFirst $0 $1 "$INSTDIR\_old\*.*"
    ${DoWhile} $1 != ""
      ${If} $1 != "."
      ${AndIf} $1 != ".."
        ${If} ${FileExists} "$INSTDIR\_old\$1\*.*"
          Push "_old\$1"
          Call ${UN}RemoveVersionFolder
        ${Else}
          Delete "$INSTDIR\_old\$1"
        ${EndIf}
      ${EndIf}
      FindNext $0 $1
    ${Loop}
    FindClose $0
    RMDir "$INSTDIR\_old"
  FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; Stops the install: a message (shown unless silent) and exit code 2.
!macro FAIL TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; Moves $INSTDIR\<path> into _old\ under a free number. Error flag on failure.
Function MoveAside
  Exch $R0
  Push $R1
  CreateDirectory "$INSTDIR\_old"
  StrCpy $R1 0
  ${While} ${FileExists} "$INSTDIR\_old\$R1"
    IntOp $R1 $R1 + 1
  ${EndWhile}
  ClearErrors
  Rename "$INSTDIR\$R0" "$INSTDIR\_old\$R1"
  Pop $R1
  Pop $R0
FunctionEnd

; Puts _new\<from> at $INSTDIR\<to>, moving what is there aside (a loaded module or a
; running program can be renamed on Windows, not overwritten).
!macro PLACE FROM TO
  ${If} ${FileExists} "$INSTDIR\${TO}"
    Push "${TO}"
    Call MoveAside
    ${If} ${Errors}
      !insertmacro FAIL "Cannot move $INSTDIR\${TO} aside; pv still names the version installed before."
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR\_new\${FROM}" "$INSTDIR\${TO}"
  ${If} ${Errors}
    !insertmacro FAIL "Cannot put $INSTDIR\${TO} in place; pv still names the version installed before."
  ${EndIf}
!macroend

Function .onInit
  Call ChooseRoot
FunctionEnd

Section "Install"
  ; /D= may have named a folder the default did not: the root follows the folder.
  Call ChooseRoot
  ; Windows documents that no key can be created directly under HKEY_LOCAL_MACHINE, and says
  ; nothing of values there; Quorvin.exe reads its version from such values. So the write is
  ; tried before anything is copied (with the value it has, or a new one removed at once), and
  ; a refusal stops the install.
  ; (Testing the error flag clears it, hence $5.)
  ClearErrors
  ReadRegStr $4 SHCTX "" "pv"
  StrCpy $5 0
  ${If} ${Errors}
    ClearErrors
    WriteRegStr SHCTX "" "pv" ""
    IfErrors 0 +2
      StrCpy $5 1
    DeleteRegValue SHCTX "" "pv"
  ${Else}
    ClearErrors
    WriteRegStr SHCTX "" "pv" $4
    IfErrors 0 +2
      StrCpy $5 1
  ${EndIf}
  ${If} $5 == 1
    ${If} $Machine == 1
      !insertmacro FAIL "Cannot write the value pv directly under HKEY_LOCAL_MACHINE (an install in Program Files needs administrator rights)."
    ${Else}
      !insertmacro FAIL "Cannot write the value pv directly under HKEY_CURRENT_USER."
    ${EndIf}
  ${EndIf}

  ; 1. Unpack into _new\. The output folder is left at $INSTDIR afterwards: Windows keeps the
  ;    current directory open, and an open folder cannot be renamed.
  SetOutPath "$INSTDIR"
  RMDir /r "$INSTDIR\_new"
  SetOutPath "$INSTDIR\_new\app"
  File /r "${STAGE}\app\*.*"
  SetOutPath "$INSTDIR\_new"
  File "${STAGE}\Quorvin.exe"
  SetOutPath "$INSTDIR"

  ; 2. Into place.
!if "${LAYOUT}" == "versioned"
  ${If} ${FileExists} "$INSTDIR\${VERSION}\*.*"
    ; This version is there already (a repair, or an install that stopped before the
    ; switch): replaced unless a process uses it, when it is kept as it is.
    Push "${VERSION}"
    Call MoveAside
    ${If} ${Errors}
      RMDir /r "$INSTDIR\_new\app"
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\_new\app\*.*"
    !insertmacro PLACE "app" "${VERSION}"
  ${EndIf}
!else
  !insertmacro PLACE_FLAT_FILES
!endif
  !insertmacro PLACE "Quorvin.exe" "Quorvin.exe"

!ifdef INTERRUPT_BEFORE_SWITCH
  ; Tests only: where an install killed after the copy leaves the folder.
  SetErrorLevel 3
  Quit
!endif

  ; 3. The switch.
  ClearErrors
  WriteRegStr SHCTX "" "pv" "${VERSION}"
  ${If} ${Errors}
    !insertmacro FAIL "Cannot write pv = ${VERSION}; the previous version stays the one that starts."
  ${EndIf}
  DeleteRegValue SHCTX "" "opv"

  ; 4. What earlier installs owned and this one does not: version folders no process uses,
  ;    files a flat install no longer ships (moved aside when in use), their empty folders.
  ;    Folders in use stay in the manifest, for the next install or the uninstaller.
  ; The error flag is sticky (DeleteRegValue above sets it when there was no pin): cleared
  ; before every test of it.
  ClearErrors
  FileOpen $Kept "$INSTDIR\_new\${MANIFEST}" w
  ${If} ${Errors}
    !insertmacro FAIL "Cannot write $INSTDIR\_new\${MANIFEST}."
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\${MANIFEST}" r
  ${IfNot} ${Errors}
    ${Do}
      Call ReadManifestLine
      ${If} $Line == ""
        ${Break}
      ${EndIf}
      StrCpy $5 $Line 2
      StrCpy $6 $Line "" 2
      ${If} $5 == "V "
      ${AndIf} $6 == "${VERSION}"
      ${AndIf} "${LAYOUT}" == "versioned"
        ; The folder just put in place: listed again below.
      ${ElseIf} $5 == "V "
        Push $0
        Push $6
        Call RemoveVersionFolder
        Pop $0
        ${If} ${Errors}
          FileWrite $Kept "V $6$\r$\n"
        ${EndIf}
      ${ElseIf} $5 == "F "
        Push $6
        Call IsShipped
        Pop $7
        ${If} $7 == 0
          ClearErrors
          Delete "$INSTDIR\$6"
          ${If} ${Errors}
            Push $6
            Call MoveAside
          ${EndIf}
        ${EndIf}
      ${ElseIf} $5 == "D "
        RMDir "$INSTDIR\$6"
      ${EndIf}
    ${Loop}
    FileClose $0
  ${EndIf}
!if "${LAYOUT}" == "versioned"
  FileWrite $Kept "V ${VERSION}$\r$\n"
!else
  !insertmacro WRITE_FLAT_MANIFEST $Kept
!endif
  FileClose $Kept
  ClearErrors
  Delete "$INSTDIR\${MANIFEST}"
  Rename "$INSTDIR\_new\${MANIFEST}" "$INSTDIR\${MANIFEST}"
  ${If} ${Errors}
    !insertmacro FAIL "Cannot replace $INSTDIR\${MANIFEST}."
  ${EndIf}
  RMDir /r "$INSTDIR\_new"
  Call CleanOld

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\Quorvin.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quorvin.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  Call un.ChooseRoot
FunctionEnd

; Removes what install-manifest.txt lists, Quorvin.exe, debug.log, _old\, the shortcut, the
; uninstall entry and pv/opv; the folder itself only when nothing else is left in it. When
; something is in use it stays, with the uninstaller and its entry, for another run.
Section "Uninstall"
  Call un.ChooseRoot
  SetOutPath "$TEMP"
  StrCpy $InUse 0
  ClearErrors
  FileOpen $0 "$INSTDIR\${MANIFEST}" r
  ${IfNot} ${Errors}
    ${Do}
      Call un.ReadManifestLine
      ${If} $Line == ""
        ${Break}
      ${EndIf}
      StrCpy $5 $Line 2
      StrCpy $6 $Line "" 2
      ${If} $5 == "V "
        Push $0
        Push $6
        Call un.RemoveVersionFolder
        Pop $0
        ${If} ${Errors}
          StrCpy $InUse 1
        ${EndIf}
      ${ElseIf} $5 == "F "
        ClearErrors
        Delete "$INSTDIR\$6"
        ${If} ${Errors}
          StrCpy $InUse 1
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $0
  ${EndIf}
  ; Folders last, deepest first as the manifest lists them, and only when empty.
  ClearErrors
  FileOpen $0 "$INSTDIR\${MANIFEST}" r
  ${IfNot} ${Errors}
    ${Do}
      Call un.ReadManifestLine
      ${If} $Line == ""
        ${Break}
      ${EndIf}
      StrCpy $5 $Line 2
      StrCpy $6 $Line "" 2
      ${If} $5 == "D "
        RMDir "$INSTDIR\$6"
      ${EndIf}
    ${Loop}
    FileClose $0
  ${EndIf}
  ClearErrors
  Delete "$INSTDIR\Quorvin.exe"
  ${If} ${Errors}
    StrCpy $InUse 1
  ${EndIf}
  Delete "$INSTDIR\debug.log"
  RMDir /r "$INSTDIR\_new"
  Call un.CleanOld
  ${If} ${FileExists} "$INSTDIR\_old\*.*"
    StrCpy $InUse 1
  ${EndIf}
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  ${If} $InUse == 1
    MessageBox MB_ICONSTOP "${APP_NAME} is still running from $INSTDIR: what it uses was left in place. Close it and uninstall again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  DeleteRegValue SHCTX "" "opv"
  DeleteRegValue SHCTX "" "pv"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The uninstaller goes last but one: while it is there, the uninstall can be run again, and
  ; once it is gone only the folder itself is left to remove.
  Delete "$INSTDIR\${MANIFEST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
