# awk -f stop_ratings.awk CASE.cdf CASE.sol
# awk -v above=90 -f stop_ratings.awk CASE.cdf CASE.sol
# Lists the branches of a case in IEEE Common Data Format that a solution file
# shows at or past their rating (columns 51-55 of the branch card, MVA), the
# most loaded first: both buses and the circuit, the end with the larger
# current, the loading in % of the rating and the rating. A current at or above
# the rating at either end stops a continuation run with -8; the current of an
# end is its apparent power over its voltage (MVA at 1 per unit), which is what
# the rating is compared with. Solve the loading point at the lambda of the
# last row of the -8 run (-L) to see which branch stopped it. With above=PERCENT
# the list starts at that loading instead of 100 %. The last line gives the
# count. Branches with no rating (0) are left out.
{ sub(/\r$/, "") }
function trim(s) { gsub(/ /, "", s); return s }
function key(a, b, circuit) { return (a < b ? a " " b : b " " a) " " circuit }

# ---- The case: the rating of each branch ----
FNR == NR {
    if (/^BRANCH DATA/) { branches = 1; next }
    if (/^-999/) branches = 0
    if (!branches || length($0) < 55) next
    rating = substr($0, 51, 5) + 0
    if (rating <= 0) next
    from = substr($0, 1, 4) + 0; to = substr($0, 6, 4) + 0
    k = key(from, to, trim(substr($0, 17, 1)))
    rated[k] = rating; name[k] = sprintf("%5d %5d %1s", from, to, trim(substr($0, 17, 1)))
    next
}

# ---- The solution file: each branch pair of a bus record, P then Q ----
/^-99|^AREA DATA/ { done = 1 }
done { next }
pending != "" {
    q = substr($0, 58, 8) + 0
    if (voltage > 0) {
        loading = sqrt(p * p + q * q) / voltage / rated[pending] * 100
        if (!(pending in worst) || loading > worst[pending]) { worst[pending] = loading; end[pending] = bus }
    }
    pending = ""
    next
}
substr($0, 1, 8) ~ /^[ 0-9][0-9] [ 0-9][ 0-9][ 0-9][0-9] $/ {
    bus = substr($0, 4, 4) + 0; voltage = substr($0, 9, 6) + 0
}
substr($0, 51, 4) ~ /^ *[0-9]+$/ && (substr($0, 1, 8) ~ /[0-9] $/ || substr($0, 1, 50) ~ /^ *$/) {
    k = key(bus, substr($0, 51, 4) + 0, trim(substr($0, 56, 1)))
    if (k in rated) { pending = k; p = substr($0, 58, 8) + 0 }
}
END {
    limit = above != "" ? above + 0 : 100
    for (k in worst)
        if (worst[k] >= limit) { line[++count] = k; over += worst[k] >= 100 }
    # insertion sort by loading, the largest first: the lists are short
    for (i = 2; i <= count; i++)
        for (j = i; j > 1 && worst[line[j]] > worst[line[j - 1]]; j--) { t = line[j]; line[j] = line[j - 1]; line[j - 1] = t }
    for (i = 1; i <= count; i++)
        printf "%s  at %5d  %7.2f %% of %d MVA\n", name[line[i]], end[line[i]], worst[line[i]], rated[line[i]]
    printf "%d branches at or past their rating\n", over
}
