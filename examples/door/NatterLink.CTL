; The BBS's link of chat tables to IRC channels, for "natter --link NatterLink.CTL" (one link process per BBS, run
; in the door directory beside the nodes; the package's natter-link@.service runs it). Off as it ships: no table
; is linked until an IRCTABLE line is taken out of its comment. The sysop's guide, "Linking a table to IRC", says
; more.
; The nodes' keys: the semaphore directory, the nodes there and the activity log, as in NatterN.CTL.
SEMAPHORE sem
TOTNODES 3
LOG natter.log
LOGLEVEL 1
; Table 2 on a channel: each IRCTABLE starts a link; the keys after it, up to the next IRCTABLE, are that link's.
;IRCTABLE 2
;IRCSERVER irc.example.net 6697 TLS
;IRCCHANNEL #bbs-chat
;IRCNICK NatterXYZ
; The board's short name, shown as <Name@XYZ> on IRC (up to 8 letters, digits, - or _; the nick's when unset):
;IRCTAG XYZ
; Colour of IRC names at the table (1..7):
;IRCCOLOUR 6
; After a burst of five lines, one line to the channel every so many milliseconds (2000; shorter only where the
; server allows it):
;IRCPACE 2000
; Link nicks of other boards on the channel, whose <Name@TAG> lines show at the table under Name@TAG:
;IRCPEERS NatterABC NatterDEF
; A server password, or a SASL account (over TLS only); keep this file unreadable by others: chmod 600.
;IRCPASSWORD <server password>
;IRCSASL <account> <password>
; A CA file of your own for the server's certificate; IRCINSECURE checks no certificate (not recommended).
;IRCCAFILE /etc/natter/irc-ca.pem
;IRCINSECURE
; No joins and parts announced, either way:
;IRCQUIET
