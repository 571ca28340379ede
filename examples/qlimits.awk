# awk -f qlimits.awk CASE.cdf CASE.sol
# Lists the generators of a case in IEEE Common Data Format whose reactive
# generation in the solution file is at a reactive limit or beyond it: one line
# per generator, with its bus number, "at max" or "at min" (within 0.005 MVAr of
# the limit) or "above max" or "below min" (further past it, as in a solution
# with the limits left out, -n), the limit (MVAr), its solved voltage, the
# voltage it holds below the limit (columns 85-90 of the case, 1.0 when blank)
# and, past a limit, its reactive generation. Buses whose two limits are equal
# (fixed reactive output) or both 0 (no limits) are left out. The last lines
# give the counts: those at a limit, then, when there are any, those beyond.
{ sub(/\r$/, "") }

# ---- The case: slack and voltage-holding buses with their limits ----
FNR == NR {
    if (/^BUS DATA/) { buses = 1; next }
    if (/^-999/) buses = 0
    if (!buses || length($0) < 106) next
    type = substr($0, 25, 2) + 0
    if (type != 2 && type != 3) next
    qmax = substr($0, 91, 8) + 0; qmin = substr($0, 99, 8) + 0
    if (qmax == qmin) next
    number = substr($0, 1, 4) + 0
    upper[number] = qmax; lower[number] = qmin
    desired = substr($0, 85, 6) + 0
    held[number] = desired > 0 ? desired : 1.0
    next
}

# ---- The solution file: a bus record's first line, then its second ----
/^-99|^AREA DATA/ { done = 1 }
done { next }
pending != "" {
    qg = substr($0, 24, 8) + 0
    side = ""
    if (qg - upper[pending] > 0.005) { side = "above max"; limit = upper[pending]; beyond++ }
    else if (qg - upper[pending] > -0.005) { side = "at max"; limit = upper[pending]; at++ }
    else if (qg - lower[pending] < -0.005) { side = "below min"; limit = lower[pending]; beyond++ }
    else if (qg - lower[pending] < 0.005) { side = "at min"; limit = lower[pending]; at++ }
    if (side ~ /^at/)
        printf "%5d %-9s %9.2f  V %.4f (holds %.4f)\n", pending, side, limit, voltage, held[pending]
    else if (side != "")
        printf "%5d %-9s %9.2f  V %.4f (holds %.4f)  Q %.2f\n", pending, side, limit, voltage, held[pending], qg
    pending = ""
    next
}
substr($0, 1, 8) ~ /^[ 0-9][0-9] [ 0-9][ 0-9][ 0-9][0-9] $/ {
    number = substr($0, 4, 4) + 0
    if (number in upper) { pending = number; voltage = substr($0, 9, 6) + 0 }
}
END {
    printf "%d generators at a reactive limit\n", at
    if (beyond) printf "%d generators beyond a reactive limit\n", beyond
}
