; Natter under DayDream BBS: copy this file to Natter1.CTL, Natter2.CTL ... one for every node number the
; BBS can start Natter on (docs/linux-bbs.md). No BBSPATH: daydream-natter.sh names the drop file's directory with /P.
; DayDream writes DOOR.SYS (DOOR_TYPE 8) with 0 minutes left: its own time limit is the caller's, and the door
; keeps none (STATUS OFF).
BBSTYPE DOORSYS
STATUS OFF
BBSNAME My Linux BBS
SYSOPFIRST Pat
SYSOPLAST Sysop
; A BBS runs through the night: sessions go on past 23:59 instead of ending then.
MIDNIGHTCAP OFF
; The chat keys: where the nodes meet, the highest node number the BBS hands out, the activity log.
SEMAPHORE sem
TOTNODES 16
LOG natter.log
LOGLEVEL 1
; The sysop menu (/S) stays off until you set a password of your own here, up to 20 characters:
; PASSWORD <your own password>
