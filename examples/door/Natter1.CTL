; Natter on node 1 of the example door directory.
; The chat keys: where the nodes meet, how many nodes take part, the activity log.
SEMAPHORE sem
TOTNODES 3
LOG natter.log
LOGLEVEL 1
; The sysop menu (/S) stays off until you set a password of your own here, up to 20 characters:
; PASSWORD <your own password>
USERCOLOR 3
