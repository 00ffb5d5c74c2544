; Natter under Synchronet: copy this file to Natter1.CTL, Natter2.CTL ... one for every node number the
; BBS can start Natter on (docs/linux-bbs.md). No BBSPATH: the BBS names the drop file's directory with /P.
; Synchronet writes DOOR.SYS (drop file type GAP) into the node directory and passes it as /P%n.
BBSTYPE DOORSYS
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
