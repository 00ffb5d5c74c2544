; Natter on node 3: a caller started the way a BBS starts a door, from its DOOR.SYS.
; The kit keys: which drop file to read and where it is.
BBSTYPE DOORSYS
BBSPATH node3
BBSNAME The Example BBS
SYSOPFIRST Example
SYSOPLAST Sysop
; The chat keys.
SEMAPHORE sem
TOTNODES 3
LOG natter.log
LOGLEVEL 1
; The sysop menu (/S) stays off until you set a password of your own here, up to 20 characters:
; PASSWORD <your own password>
USERCOLOR 2
