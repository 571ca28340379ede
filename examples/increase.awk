# awk -f increase.awk CASE.cdf > CASE.k
# awk -v share=mw -f increase.awk CASE.cdf > CASE.k
# awk -v share=mw-slack-losses -f increase.awk CASE.cdf > CASE.k
# Writes an increase file (-K) for a case in IEEE Common Data Format that grows
# every load by its base P and Q per unit of lambda (per unit on 100 MVA), the
# negative generation of a voltage-holding bus counted as load. By default the
# slack bus alone takes up the increase (participation 1); with share=mw every
# slack and voltage-holding bus that generates takes part by its scheduled MW
# (participation = scheduled MW / 100; a slack bus that schedules none gets 0),
# and so shares the grown losses as well as the grown load. With
# share=mw-slack-losses the generation grows with the load instead, written as
# a negative load increase: every voltage-holding bus that generates gets
# participation 0 and dP = (load - scheduled MW) / 100, and the slack bus
# participation 1, so that the slack takes up the grown losses and the rest of
# the load (use it without -x, which changes nothing here).
# No record gives an active-power maximum (the case format carries none), so
# every participating unit may grow without bound; add one as the sixth value.
# Record: number, name (0: none), participation, dP, dQ, Pmax (0: none).
{ sub(/\r$/, "") }
/^BUS DATA/ { buses = 1; next }
/^-999/ { buses = 0 }
buses && length($0) > 60 {
    number = substr($0, 1, 4) + 0; type = substr($0, 25, 2) + 0
    p = substr($0, 41, 9) + 0; q = substr($0, 50, 9) + 0; generation = substr($0, 59, 9) + 0
    if ((type == 2 || type == 3) && generation < 0) p -= generation
    if (share == "mw-slack-losses") {
        participation = type == 3 ? 1 : 0
        # the load direction as the other conventions write it, less the generation
        dp = sprintf("%.4g", p / 100) + 0
        if (type == 2 && generation > 0) dp -= generation / 100
        if (dp != 0 || q != 0 || type == 3)
            printf "%d 0 %d %.6g %.4g 0\n", number, participation, dp, q / 100
        next
    }
    if (share == "mw") participation = (type == 2 || type == 3) && generation > 0 ? generation / 100 : 0
    else participation = type == 3 ? 1 : 0
    if (p != 0 || q != 0 || participation != 0 || type == 3)
        printf "%d 0 %.6g %.4g %.4g 0\n", number, participation, p / 100, q / 100
}
