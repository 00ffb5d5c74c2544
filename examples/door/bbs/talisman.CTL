; Natter under Talisman: copy this file to Natter1.CTL, Natter2.CTL ... one for every node number the
; BBS can start Natter on (docs/linux-bbs.md). No BBSPATH: the BBS names the drop file's directory with /P.
; Talisman writes DOOR.SYS into temp/<node>/ under its directory; the script passes that as /P.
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
