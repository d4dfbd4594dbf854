@echo off
rem BBS.BAT node: the tests' stand-in for a BBS in DOSBox. It waits for a
rem call on COM1, greets the caller, writes the node's drop file from
rem C:\DROPn.TPL, runs the door's batch file, greets the caller again when
rem the caller is back, and records in C:\CARRIERn.LOG each call and the
rem carrier it sees: "call", "back with carrier" or "back without
rem carrier", "carrier gone". DCD.COM reads the carrier.
rem Auto-answer is on; ANSWER.TXT (ATA and CR) is sent each idle second as
rem well, because DOSBox rings for three seconds before it auto-answers.
rem Echo and result codes are off (E0 Q1): nothing here reads them, and
rem once they have filled DOSBox's modem buffer (a kilobyte, a minute or
rem two of idle ATAs) the modem no longer sees a connection close until
rem DOS writes to it, and a caller gone in the door is "back with carrier".
echo ATE0Q1S0=1>COM1
echo ready>>C:\CARRIER%1.LOG
:idle
type T:\ANSWER.TXT>COM1
onesec
dcd
if errorlevel 1 goto call
goto idle
:call
echo call>>C:\CARRIER%1.LOG
echo Welcome to the stand-in BBS, node %1.>COM1
copy C:\DROP%1.TPL C:\NODE%1\SFDOORS.DAT >nul
call listara %1
C:
dcd
if errorlevel 1 goto back
echo back without carrier>>C:\CARRIER%1.LOG
goto hold
:back
echo back with carrier>>C:\CARRIER%1.LOG
echo Back at the stand-in BBS, node %1.>COM1
rem A test's news for the caller, which DOS is still writing when the caller hangs up.
if exist C:\NEWS%1.TXT type C:\NEWS%1.TXT>COM1
:hold
dcd
if not errorlevel 1 goto gone
onesec
goto hold
:gone
echo carrier gone>>C:\CARRIER%1.LOG
goto idle
