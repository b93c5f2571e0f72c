# What both benchmarks read of their arguments, sourced by each once it has
# set default_runs and usage(): --help, --runs N, and where "--" or a word
# that is no option ends them, what is left in "$@". Both need hyperfine.
runs=$default_runs
while (($# > 0)); do
    case $1 in
    --help)
        usage
        exit 0
        ;;
    --runs)
        runs=${2-}
        shift $(($# > 1 ? 2 : 1))
        ;;
    --)
        shift
        break
        ;;
    -*)
        echo "$0: unknown option '$1'" >&2
        usage >&2
        exit 2
        ;;
    *) break ;;
    esac
done
if [[ ! $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "$0: --runs takes a whole number above 0, not '$runs'" >&2
    exit 2
fi
if ! command -v hyperfine >/dev/null; then
    echo "$0: hyperfine is not installed; install it with: apt-get install hyperfine" >&2
    exit 1
fi
