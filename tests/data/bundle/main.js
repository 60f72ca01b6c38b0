// bundle root main
