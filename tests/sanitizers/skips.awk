# Reads a GoogleTest program's output and prints one line per skipped case:
#   <kind> TAB <program> TAB <case> TAB <why>
# The kind comes from the marker KV_SKIP_MISSING / KV_SKIP_UNAVAILABLE put in
# the skip's message ("kv-skip missing: ...", "kv-skip unavailable: ...");
# a skip without one is "unclassified".
/^\[ RUN      \] / { name = $4; kind = ""; why = ""; next }
/kv-skip (missing|unavailable): / {
    if (name != "" && kind == "") {
        rest = substr($0, index($0, "kv-skip ") + 8)
        kind = substr(rest, 1, index(rest, ":") - 1)
        why = substr(rest, index(rest, ":") + 2)
    }
    next
}
/^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
    if (kind == "") { kind = "unclassified"; why = "no kv-skip marker in its output" }
    printf "%s\t%s\t%s\t%s\n", kind, prog, $4, why
    name = ""; kind = ""
    next
}
/^\[       OK \] |^\[  FAILED  \] / { name = ""; kind = "" }
