BBSTYPE door32
MIDNIGHTCAP OFF
UTF8
midnightcap on
