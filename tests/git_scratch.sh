# What the shell tests that run git share, sourced after `cli` is set: a scratch folder
# removed at exit, a failure count with fail(), and git cut off from the user's and the
# system's configuration, committing as a fixed author. Exits 77 (skipped) without git.
command -v git >/dev/null || { echo "git is missing"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
export GIT_CONFIG_NOSYSTEM=1 HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" \
  GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
