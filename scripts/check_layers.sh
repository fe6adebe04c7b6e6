#!/usr/bin/env bash
# Fails when a library reaches a library above it. The layers from the
# bottom: platform, drivers, render3d, flight, shell, vivid. The launcher
# stands apart: it includes none of them and none of them includes it; no
# library includes the tests, benchmarks or fuzz programs. A folder's
# main.cpp is a program's wiring and may include any layer.
# Three looks: the sources' includes; the CMakeLists.txt link lines (a
# library links only those below it, and nothing closes a cycle by link
# groups); and, in a build folder, each static library's undefined symbols,
# which must be defined at or below it (or outside the project: libc, SDL,
# libstdc++, adplug, wx). A program links every library, so an upward call
# through a bare extern declaration links; only the symbols show it.
# Usage: check_layers.sh [SOURCE_ROOT [BUILD_DIR]]. SOURCE_ROOT defaults to
# this checkout, BUILD_DIR to SOURCE_ROOT/build; a BUILD_DIR named on the
# command line must hold the built libraries, while a default one that holds
# none is passed over with a note.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
root=$(cd "$root" && pwd)
if [ $# -ge 2 ]; then
  if ! build=$(cd "$2" 2>/dev/null && pwd); then
    echo "check_layers: $2: no such build folder" >&2
    exit 2
  fi
  build_named=1
else
  build=$root/build
  build_named=0
fi
cd "$root"

layers=(platform drivers render3d flight shell vivid)
rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

bad=0
for own in "${layers[@]}" launcher; do
  [ -d "$own" ] || continue
  own_rank=$(rank_of "$own")
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    header=$(printf '%s\n' "${rest#*:}" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/')
    header=${header#../}
    top=${header%%/*}
    [ "$top" != "$header" ] || continue   # a header of the same folder
    [ "$top" != "$own" ] || continue
    why=""
    case "$top" in
      tests | bench | fuzz) why="a library includes no test, benchmark or fuzz program" ;;
      launcher) why="the launcher stands apart from the game's libraries" ;;
      *)
        top_rank=$(rank_of "$top")
        if [ "$top_rank" -lt 0 ]; then
          continue
        elif [ "$own" = launcher ]; then
          # The byte-order helpers, the whole-file save and the game folder's
          # hold are header-only: the launcher shares them without linking a
          # game library.
          case "$header" in
            platform/le.h | platform/save_file.h | platform/folder_lock.h) ;;
            *) why="the launcher stands apart from the game's libraries" ;;
          esac
        elif [ "$top_rank" -gt "$own_rank" ]; then
          why="$top is a layer above $own"
        fi
        ;;
    esac
    if [ -n "$why" ]; then
      echo "$file:$line: includes $header: $why" >&2
      bad=1
    fi
  done < <(find "$own" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name main.cpp -print0 |
    xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' || true)
done

# Nor may the build close a cycle among the libraries by repeating them.
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  echo "$hit: the libraries link one way, without repeats or link groups" >&2
  bad=1
done < <(find . -name CMakeLists.txt -not -path './build*' -print0 |
  xargs -0 -r grep -HnE 'LINK_INTERFACE_MULTIPLICITY|LINK_GROUP|start-group' || true)

# The link lines: each target_link_libraries() as "file:line target item..."
# with comments dropped and a command over several lines joined. Names of
# the project's libraries are taken from inside generator expressions too.
link_lines() {
  find . -name CMakeLists.txt -not -path './build*' -print0 | xargs -0 -r perl -e '
    for my $f (@ARGV) {
      open(my $in, "<", $f) or next;
      local $/;
      my $t = <$in>;
      close $in;
      $t =~ s/#\[(=*)\[.*?\]\1\]/my $c = $&; $c =~ tr{\n}{}cd; $c/gse;
      $t =~ s/("(?:[^"\\]|\\.)*")|#[^\n]*/defined $1 ? $1 : ""/ge;
      while ($t =~ /\btarget_link_libraries\s*\(([^()]*)\)/gi) {
        my ($args, $at) = ($1, $-[0]);
        my $line = 1 + (substr($t, 0, $at) =~ tr/\n//);
        my @words = split " ", $args;
        my $target = shift @words;
        my @libs = map { /(?<![A-Za-z0-9_])(k390_[A-Za-z0-9_]+)/g } @words;
        $f =~ s{^\./}{};
        print "$f:$line $target @libs\n";
      }
    }' || true
}
# What a target may not link, or empty when it may.
link_fault() {
  local target=$1 lib=$2 t l
  [ "$target" != "$lib" ] || return 0
  case "$lib" in
    k390_all) echo "k390_all holds every layer and is for programs only"; return ;;
    k390_fixtures) echo "a library links no test fixture"; return ;;
  esac
  if [ "$target" = k390_launcher_core ]; then
    case "$lib" in k390_*) [ "$(rank_of "${lib#k390_}")" -lt 0 ] || echo "the launcher stands apart from the game's libraries" ;; esac
    return
  fi
  t=$(rank_of "${target#k390_}")
  l=$(rank_of "${lib#k390_}")
  if [ "$lib" = k390_launcher_core ]; then
    echo "the launcher stands apart from the game's libraries"
  elif [ "$l" -gt "$t" ]; then
    echo "${lib#k390_} is a layer above ${target#k390_}"
  fi
}
while read -r where target libs; do
  case "$target" in k390_launcher_core) ;; k390_*) [ "$(rank_of "${target#k390_}")" -ge 0 ] || continue ;; *) continue ;; esac
  for lib in $libs; do
    why=$(link_fault "$target" "$lib")
    if [ -n "$why" ]; then
      echo "$where: $target links $lib: $why" >&2
      bad=1
    fi
  done
done < <(link_lines)

# The built libraries' symbols. Each line handed to awk: the library's rank
# (L for the launcher's core), its file's name and nm's posix line with the
# archive member in front.
archives=()
for i in "${!layers[@]}"; do
  a=$build/libk390_${layers[$i]}.a
  [ -f "$a" ] && archives+=("$i:$a")
done
[ -f "$build/launcher/libk390_launcher_core.a" ] && archives+=("L:$build/launcher/libk390_launcher_core.a")
if [ ${#archives[@]} = 0 ]; then
  if [ "$build_named" = 1 ]; then
    echo "check_layers: $build holds no built library (libk390_platform.a and the others)" >&2
    exit 2
  fi
  echo "check_layers: no library built in $build: the symbols were not looked at" >&2
else
  nm_bin=${NM:-nm}
  if ! command -v "$nm_bin" >/dev/null; then
    echo "check_layers: $nm_bin not found: the built libraries' symbols cannot be read" >&2
    exit 2
  fi
  listing=""
  for entry in "${archives[@]}"; do
    rank=${entry%%:*}
    file=${entry#*:}
    if ! symbols=$("$nm_bin" -A -P -g "$file"); then
      echo "check_layers: $nm_bin cannot read $file" >&2
      exit 2
    fi
    listing+=$(printf '%s\n' "$symbols" | sed "s|^|$rank $(basename "$file") |")$'\n'
  done
  while IFS= read -r fault; do
    [ -n "$fault" ] || continue
    echo "$fault" >&2
    bad=1
  done < <(
    printf '%s' "$listing" | awk -v names="${layers[*]}" '
      BEGIN { n = split(names, layer, " ") }
      # rank, archive, "archive[member]:", symbol, type, ...
      NF >= 5 {
        member = $3; sub(/^[^[]*\[/, "", member); sub(/\]:$/, "", member)
        if ($5 == "U" || $5 == "w" || $5 == "v") { need[++k] = $1 SUBSEP $2 SUBSEP member SUBSEP $4; next }
        if ($1 == "L") { inl[$4] = $2; next }
        if (!($4 in low) || $1 + 0 < low[$4] + 0) { low[$4] = $1; lowlib[$4] = $2 }
      }
      END {
        for (i = 1; i <= k; i++) {
          split(need[i], f, SUBSEP)
          r = f[1]; sym = f[4]; why = ""; from = ""
          if (r == "L") {
            if (!(sym in inl) && (sym in low)) { from = lowlib[sym]; why = "the launcher stands apart from the game'"'"'s libraries" }
          } else if (sym in low) {
            if (low[sym] + 0 > r + 0) { from = lowlib[sym]; why = layer[low[sym] + 1] " is a layer above " layer[r + 1] }
          } else if (sym in inl) {
            from = inl[sym]; why = "the launcher stands apart from the game'"'"'s libraries"
          }
          key = f[2] SUBSEP f[3] SUBSEP sym
          if (why != "" && !(key in told)) {
            told[key] = 1
            print f[2] "(" f[3] "): uses " sym " of " from ": " why
          }
        }
      }' | c++filt
  )
fi

if [ "$bad" != 0 ]; then
  echo "check_layers: a lower layer reaches a higher one only through a seam of its own" >&2
  exit 1
fi
echo "check_layers: every include, link line and symbol points down the layers"
