#!/bin/sh
# Turn motor 1 right until input 1 closes, then switch it off: the Python
# example's job with bautrix-ctl. $BAUTRIX_CONTROL picks another socket,
# $BAUTRIX_CTL another bautrix-ctl.
set -eu

ctl() { "${BAUTRIX_CTL:-bautrix-ctl}" ${BAUTRIX_CONTROL:+--control "$BAUTRIX_CONTROL"} "$@"; }

# bautrix-ctl sets no watchdog: whatever ends this script, the motor stops.
trap 'ctl motor 1 aus >/dev/null' EXIT
trap 'exit 130' INT TERM

ctl motor 1 rechts >/dev/null
while :; do
    # Status 1 is a reading that was not valid this cycle: ask again.
    if wert=$(ctl read E1); then
        [ "$wert" = 1 ] && break
    elif [ $? -ne 1 ]; then
        exit 3
    fi
    sleep 0.1
done
ctl motor 1 aus >/dev/null
echo "E1 geschlossen, Motor 1 aus"
