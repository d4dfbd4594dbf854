@echo off
rem LISTARA.BAT: the door for a BBS in a DOS emulator whose calls
rem listara-call answers. The BBS's door menu runs it for the caller:
rem     LISTARA node [drive: [directory]]
rem The node's directory is C:\NODEn (n the node), or the directory given,
rem without a backslash at the end: LISTARA 2 D: \BBS\NODE2.
rem It asks listara-call for the door with LISTARA.REQ in that directory,
rem written under another name and renamed so that it is never read half
rem written, and waits until listara-call answers LISTARA.OK (the caller
rem is back) or LISTARA.HUP (the caller hung up). ONESEC.COM, beside this
rem file on the DOS PATH, sleeps about a second between two looks.
rem It leaves the node directory's drive the current one.
if "%1"=="" goto usage
if "%2"=="" %0 %1 C: \NODE%1
if "%3"=="" %0 %1 %2 \NODE%1
%2
rem DOSBox sees a file made on the host only after RESCAN, which reads the
rem current drive's directories again.
rescan >nul
if exist %2%3\LISTARA.OK del %2%3\LISTARA.OK
if exist %2%3\LISTARA.HUP del %2%3\LISTARA.HUP
if exist %2%3\LISTARA.REQ del %2%3\LISTARA.REQ
if exist %2%3\LISTARA.$RQ del %2%3\LISTARA.$RQ
echo LISTARA NODE %1 >%2%3\LISTARA.$RQ
ren %2%3\LISTARA.$RQ LISTARA.REQ
:wait
onesec
rescan >nul
if exist %2%3\LISTARA.OK goto back
if exist %2%3\LISTARA.HUP goto gone
goto wait
:back
del %2%3\LISTARA.OK
goto end
:gone
del %2%3\LISTARA.HUP
goto end
:usage
echo Usage: LISTARA node [drive: [directory]]
:end
