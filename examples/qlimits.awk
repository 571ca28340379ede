# awk -f qlimits.awk CASE.cdf CASE.sol
# Lists the generators of a case in IEEE Common Data Format that the solution
# file shows at a reactive limit: one line per generator, with its bus number,
# "max" or "min", the limit (MVAr), its solved voltage and the voltage it holds
# below the limit (columns 85-90 of the case, 1.0 when blank). Buses whose two
# limits are equal (fixed reactive output) or both 0 (no limits) are left out;
# a generation within 0.005 MVAr of a limit counts as at it. The last line
# gives the count.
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
    if (qg - upper[pending] > -0.005) side = "max"
    else if (qg - lower[pending] < 0.005) side = "min"
    else side = ""
    if (side != "") {
        printf "%5d %s %9.2f  V %.4f (holds %.4f)\n", pending, side, side == "max" ? upper[pending] : lower[pending], voltage, held[pending]
        count++
    }
    pending = ""
    next
}
substr($0, 1, 8) ~ /^[ 0-9][0-9] [ 0-9][ 0-9][ 0-9][0-9] $/ {
    number = substr($0, 4, 4) + 0
    if (number in upper) { pending = number; voltage = substr($0, 9, 6) + 0 }
}
END { printf "%d generators at a reactive limit\n", count }
