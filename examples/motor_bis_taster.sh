#!/bin/sh
# Turn motor 1 right until input 1 closes, then switch it off: the Python
# example's job with bautrix-ctl. $BAUTRIX_CONTROL picks another socket,
# $BAUTRIX_CTL another bautrix-ctl.
#
# Ends with 0 once input 1 has closed; with bautrix-ctl's status (1 the
# panel refused, for example because it is no longer connected; 3 no panel
# any more) and one line on standard error otherwise.
set -u

ctl() { "${BAUTRIX_CTL:-bautrix-ctl}" ${BAUTRIX_CONTROL:+--control "$BAUTRIX_CONTROL"} "$@"; }

# bautrix-ctl sets no watchdog: whatever ends this script, the motor stops
# (where there is still a panel to tell).
trap 'ctl motor 1 aus >/dev/null 2>&1' EXIT
trap 'exit 130' INT TERM

ende() {
    echo "motor_bis_taster: $1 (Status $2)" >&2
    exit "$2"
}

ctl motor 1 rechts >/dev/null || ende "Motor 1 lässt sich nicht stellen" $?
while :; do
    wert=$(ctl read E1)
    status=$?
    case $status in
    0) [ "$wert" = 1 ] && break ;;
    4) ;; # not valid in this cycle: ask again
    *) ende "E1 lässt sich nicht lesen" $status ;;
    esac
    sleep 0.1
done
ctl motor 1 aus >/dev/null || ende "Motor 1 lässt sich nicht ausschalten" $?
echo "E1 geschlossen, Motor 1 aus"
