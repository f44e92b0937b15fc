# What both checks' tests share, sourced by them: `fail` and `fails`, and the two runs of a check
# on its own small trees (the tree of every row must fail with exactly the expected lines, the
# tree of the "ok" rows alone must pass in silence).
fails=0
fail() { echo "FAIL: $*"; fails=1; }

# expect_both_trees CHECK ALL_DIR OK_DIR EXPECTED_LINES
expect_both_trees() {
  local check=$1 all=$2 ok=$3 expected=$4 got status
  set +e
  got=$("$check" "$all" | sort)
  status=$?
  set -e
  [ "$status" -ne 0 ] || fail "a tree against the rule passed"
  if [ "$got" != "$expected" ]; then
    fail "the lines printed differ"
    diff <(echo "$expected") <(echo "$got") || true
  fi
  set +e
  got=$("$check" "$ok")
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "a tree within the rule failed"
  [ -z "$got" ] || fail "a tree within the rule printed: $got"
}
