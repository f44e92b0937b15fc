# The naming rule over ctags' lines "kind|name|file|line|scope" (see checks_naming.sh).
# Prints "file:line: <kind> <name> (<what the rule wants>)" for every name that breaks it.
BEGIN {
  FS = "|"
  while ((getline line < exempt) > 0) {
    sub(/#.*/, "", line); gsub(/[ \t]/, "", line)
    if (line != "") given[line] = 1
  }
  n = split(lock_words, w, " ")
  for (i = 1; i <= n; i++) locks[w[i]] = 1
}
function stem(s) { sub(/_[a-z_]+_locked$/, "", s); return s }
function bad(why) { printf "%s:%s: %s %s (%s)\n", $3, $4, $1, $2, why; found = 1 }
function lock_named(s,   k) {
  for (k in locks) if (s ~ ("_" k "_locked$")) return 1
  return 0
}
{
  kind = $1; name = $2; file = $3; cls = $5; sub(/.*::/, "", cls)
  if (name ~ /^__anon/ || name in given) next
  if (name ~ /_locked$/ && !lock_named(name)) { bad("a _locked name says its lock: _<lock>_locked"); next }
  if (stem(name) in given) next
  if (kind ~ /^(class|struct|union|enum|typedef)$/) {
    # platform/ declares the host's, Direct3D 12's, Windows' and the UI library's interfaces under
    # their own names, which are snake_case in the host's header.
    if (file ~ /^platform\// && name ~ /^[a-z][a-z0-9_]*$/) next
    if (name !~ /^[A-Z][A-Za-z0-9]*$/) bad("a type is PascalCase")
    next
  }
  if (kind ~ /^(function|prototype)$/) {
    if (name ~ /^operator/ || name ~ /^~/ || name == cls) next
    if (name ~ /^BM_[A-Za-z0-9]+$/ || name ~ /^Sunweft[A-Za-z0-9]*$/) next
    if (name ~ /^[A-Z][A-Z0-9_]+$/) next  # a macro's use, which ctags reads as a declaration
    # platform/ also declares the UI library's and Windows' functions under their PascalCase names.
    if (file ~ /^platform\// && name ~ /^[A-Z][A-Za-z0-9]*$/) next
    if (name !~ /^[a-z][a-z0-9_]*$/) bad("a function is snake_case")
    next
  }
  if (kind ~ /^(member|variable|enumerator|namespace)$/) {
    if (name !~ /^[a-z][a-z0-9_]*$/) bad((kind ~ /^[aeiou]/ ? "an " : "a ") kind " is snake_case")
  }
}
END { exit found }
