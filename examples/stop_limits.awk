# awk -f stop_limits.awk CASE.k CASE.sol
# Lists the buses that have voltage stop limits in an increase file (-K: the
# seventh and eighth values after the name, maximum above minimum) with their
# voltage in a solution file and the margin to the nearer stop limit, the
# smallest margin first (a margin of 0 or below: at or beyond the limit, which
# stops a continuation run with -7). Solve the loading point at the lambda of
# the last row of the -7 run (-L) to see which bus stopped it.
{ sub(/\r$/, "") }

# ---- The increase file: number name participation dP dQ Pmax Smax Vmax Vmin ----
FNR == NR {
    if ($0 ~ /^C/ || NF < 9) next
    if ($8 > $9 && $9 > 0) { upper[$1 + 0] = $8; lower[$1 + 0] = $9 }
    next
}

# ---- The solution file: the first line of each bus record ----
/^-99|^AREA DATA/ { done = 1 }
done { next }
substr($0, 1, 8) ~ /^[ 0-9][0-9] [ 0-9][ 0-9][ 0-9][0-9] $/ {
    number = substr($0, 4, 4) + 0
    if (!(number in lower)) next
    v = substr($0, 9, 6) + 0
    margin = v - lower[number]
    if (upper[number] - v < margin) margin = upper[number] - v
    line[++count] = sprintf("%5d V %.4f stop limits %.4f %.4f margin %.4f", number, v, lower[number], upper[number], margin)
    key[count] = margin
}
END {
    # insertion sort by margin: the lists are short
    for (i = 2; i <= count; i++)
        for (j = i; j > 1 && key[j] < key[j - 1]; j--) {
            t = key[j]; key[j] = key[j - 1]; key[j - 1] = t
            t = line[j]; line[j] = line[j - 1]; line[j - 1] = t
        }
    for (i = 1; i <= count; i++) print line[i]
    if (count == 0) print "no bus of the increase file has stop limits"
}
