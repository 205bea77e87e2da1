// test, [: evaluates the conditional expression of its arguments and answers by its exit status.
#include "common/errout.h"
#include "common/numtext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// One argument word, or a node of the expression tree once reduced.
struct token {
    uint32_t op;
    uint8_t kind;
    uint32_t left;
    uint32_t right;
    const char *text;
};

enum : uint8_t {
    k_operand, k_bottom, k_unary, k_binary, k_lparen, k_rparen, k_not, k_and, k_or,
    k_primary, k_and_term, k_or_term, k_expr,
};

constexpr int max_args = 1023;   // argc from which the expression is too long
constexpr int stack_size = 1024;
constexpr uint32_t op_word = 13; // "-n": a plain word is true when not empty

// Words d expression words, the end marker and the bottom marker.
static token tokens[max_args];

struct operator_row {
    const char *word;
    uint32_t op;
    uint8_t kind;
};

constexpr operator_row operator_table[] = {
    {"-n", 13, 2},  {"-z", 21, 2},  {"=", 29, 3},   {"!=", 30, 3},  {"-eq", 35, 3},
    {"-ne", 36, 3}, {"-gt", 37, 3}, {"-ge", 38, 3}, {"-lt", 39, 3}, {"-le", 40, 3},
    {"-f", 9, 2},   {"-h", 11, 2},  {"-L", 11, 2},  {"-e", 8, 2},   {"-k", 12, 2},
    {"-a", 1, 7},   {"-o", 2, 8},   {"!", 0, 6},    {"(", 3, 4},    {")", 4, 5},
    {"-b", 5, 2},   {"-c", 6, 2},   {"-d", 7, 2},   {"-g", 10, 2},  {"-p", 14, 2},
    {"-r", 15, 2},  {"-s", 16, 2},  {"-t", 17, 2},  {"-u", 18, 2},  {"-w", 19, 2},
    {"-x", 20, 2},  {"-O", 22, 2},  {"-U", 22, 2},  {"-G", 23, 2},  {"-S", 24, 2},
    {"-N", 25, 2},  {"-nt", 26, 3}, {"-ot", 27, 3}, {"-ef", 28, 3}, {"<", 31, 3},
    {"<=", 32, 3},  {">", 33, 3},   {">=", 34, 3},
};

// Rows: the kind of the lookahead (0 to 8); columns: the kind on top of the
// stack (0 to 12).  s shift, x syntax error, n primary, N parenthesis,
// A and-term, O or-term, E expression, a accept.
constexpr std::string_view action_table =
    "xssssxsssxxxx"
    "xxxxxaxxxxxxx"
    "xsxxsxsssxxxx"
    "sxxxxxxxxxxxx"
    "xsxxsxsssxxxx"
    "nxxxxNxxxAOEs"
    "xsxxsxsssxxxx"
    "nxxxxNxxxAsxx"
    "nxxxxNxxxAOsx";
static_assert(action_table.size() == 9 * 13);

[[noreturn]] static void fatal(int code, const char *msg)
{
    (void)eputs(msg); // nothing to do when standard error fails
    (void)eputs("\n");
    exit(code);
}

[[noreturn]] static void fatal_at(const char *prefix, const char *msg)
{
    (void)eputs(prefix);
    fatal(100, msg);
}

[[noreturn]] static void fatal_at_position(const char *prefix, uint32_t position)
{
    char number[21];
    number[utoa_dec(number, position)] = '\0';
    fatal_at(prefix, number);
}

static void tokenise(char **words, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        token &t = tokens[k];
        t.text = words[k];
        t.op = op_word;
        t.kind = k_operand;
        t.left = k;
        bool is_operator = false;
        for (const operator_row &row : operator_table) {
            if (strcmp(row.word, words[k]) == 0) {
                t.op = row.op;
                t.kind = row.kind;
                is_operator = true;
                break;
            }
        }
        if (!is_operator && t.text[0] == '\\')
            ++t.text;
    }
}

// scan_uint: digits only, stopping before a digit that would pass 2^32 - 1
// and after the value reaches 2^29.
static size_t scan_uint(const char *s, uint32_t &value)
{
    uint64_t v = 0;
    size_t n = 0;
    while (s[n] >= '0' && s[n] <= '9') {
        uint64_t next = v * 10 + static_cast<uint64_t>(s[n] - '0');
        if (next > UINT32_MAX)
            break;
        v = next;
        ++n;
        if (v >= (1u << 29))
            break;
    }
    value = static_cast<uint32_t>(v);
    return n;
}

// scan_int: an optional sign and the leading digits, wrapping in unsigned
// 32-bit arithmetic; the count includes the sign.
static size_t scan_int(const char *s, int32_t &value)
{
    size_t n = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        n = 1;
    }
    uint32_t v = 0;
    for (; s[n] >= '0' && s[n] <= '9'; ++n)
        v = v * 10u + static_cast<uint32_t>(s[n] - '0');
    if (negative)
        v = 0u - v;
    value = static_cast<int32_t>(v);
    return n;
}

static bool stat_type(const char *path, mode_t type)
{
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

static int32_t stat_mode_bit(const char *path, mode_t bit)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    return static_cast<int32_t>(st.st_mode & bit);
}

// Only the mode bits decide: no exception for the superuser, no
// supplementary groups, no access().
static int32_t permission(const char *path, mode_t owner, mode_t group, mode_t other)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    if (st.st_uid == geteuid())
        return static_cast<int32_t>(st.st_mode & owner);
    if (st.st_gid == getegid())
        return static_cast<int32_t>(st.st_mode & group);
    return static_cast<int32_t>(st.st_mode & other);
}

static int32_t compare_times(const char *left, const char *right, bool newer)
{
    struct stat ls, rs;
    if (stat(left, &ls) != 0)
        return newer ? 0 : 1;
    if (stat(right, &rs) != 0)
        return newer ? 1 : 0;
    return newer ? ls.st_mtime > rs.st_mtime : ls.st_mtime < rs.st_mtime;
}

static int32_t same_file(const char *left, const char *right)
{
    struct stat ls, rs;
    if (stat(left, &ls) != 0 || stat(right, &rs) != 0)
        return 0;
    return ls.st_dev == rs.st_dev && ls.st_ino == rs.st_ino;
}

static int32_t compare_integers(const token &node, uint32_t op)
{
    int32_t left, right;
    if (scan_int(tokens[node.left].text, left) == 0)
        fatal_at(node.text, " requires integer arguments");
    if (scan_int(tokens[node.right].text, right) == 0)
        fatal_at(node.text, " requires integer arguments");
    switch (op) {
    case 35: return left == right;
    case 36: return left != right;
    case 37: return left > right;
    case 38: return left >= right;
    case 39: return left < right;
    default: return left <= right;
    }
}

static int32_t is_terminal(const token &node)
{
    uint32_t fd;
    if (scan_uint(tokens[node.left].text, fd) == 0)
        fatal_at(node.text, " requires an integer argument");
    return isatty(static_cast<int>(fd));
}

static int32_t eval_node(uint32_t index);

static int32_t eval_file_test(const token &node)
{
    const char *path = tokens[node.left].text;
    struct stat st;
    switch (node.op) {
    case 5: return stat_type(path, S_IFBLK);
    case 6: return stat_type(path, S_IFCHR);
    case 7: return stat_type(path, S_IFDIR);
    case 8: return stat(path, &st) == 0;
    case 9: return stat_type(path, S_IFREG);
    case 10: return stat_mode_bit(path, S_ISGID);
    case 11: return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    case 12: return stat_mode_bit(path, S_ISVTX);
    case 14: return stat_type(path, S_IFIFO);
    case 15: return permission(path, S_IRUSR, S_IRGRP, S_IROTH);
    case 16: return stat(path, &st) == 0 && st.st_size > 0;
    case 18: return stat_mode_bit(path, S_ISUID);
    case 19: return permission(path, S_IWUSR, S_IWGRP, S_IWOTH);
    case 20: return permission(path, S_IXUSR, S_IXGRP, S_IXOTH);
    case 22: return stat(path, &st) == 0 && st.st_uid == geteuid();
    case 23: return stat(path, &st) == 0 && st.st_gid == getegid();
    case 24: return stat_type(path, S_IFSOCK);
    case 25: return stat(path, &st) == 0 && st.st_mtime > st.st_atime;
    default: fatal(111, "operation not implemented");
    }
}

static int32_t eval_node(uint32_t index)
{
    const token &node = tokens[index];
    const char *left = tokens[node.left].text;
    const char *right = tokens[node.right].text;
    switch (node.op) {
    case 0: return eval_node(node.left) == 0;
    case 1: return eval_node(node.left) != 0 && eval_node(node.right) != 0;
    case 2: return eval_node(node.left) != 0 || eval_node(node.right) != 0;
    case 13: return static_cast<unsigned char>(left[0]);
    case 17: return is_terminal(node);
    case 21: return left[0] == '\0';
    case 26: return compare_times(left, right, true);
    case 27: return compare_times(left, right, false);
    case 28: return same_file(left, right);
    case 29: return strcmp(left, right) == 0;
    case 30: return strcmp(left, right) != 0;
    case 31: return strcmp(left, right) < 0;
    case 32: return strcmp(left, right) <= 0;
    case 33: return strcmp(left, right) > 0;
    case 34: return strcmp(left, right) >= 0;
    case 35: case 36: case 37: case 38: case 39: case 40:
        return compare_integers(node, node.op);
    default: return eval_file_test(node);
    }
}

// Folds every "!" below the top of the stack around the node on top.
static void fold_negations(uint32_t *stack, uint32_t &top)
{
    while (tokens[stack[top - 1]].kind == k_not) {
        token &neg = tokens[stack[top - 1]];
        neg.kind = k_primary;
        neg.left = stack[top];
        --top;
    }
}

// The operator below the top takes the entries on either side as its
// operands and replaces all three.
static void join_below(uint32_t *stack, uint32_t &top)
{
    token &op = tokens[stack[top - 1]];
    op.left = stack[top - 2];
    op.right = stack[top];
    stack[top - 2] = stack[top - 1];
    top -= 2;
}

static void reduce_primary(uint32_t *stack, uint32_t &top)
{
    token &below = tokens[stack[top - 1]];
    if (below.kind == k_binary) {
        join_below(stack, top);
    } else if (below.kind == k_unary) {
        below.left = stack[top];
        --top;
    }
    tokens[stack[top]].kind = k_primary;
    fold_negations(stack, top);
}

static void reduce_parenthesis(uint32_t *stack, uint32_t &top, uint32_t position)
{
    if (tokens[stack[top - 2]].kind != k_lparen)
        fatal_at_position("parse error: bad right parenthesis at argument ", position);
    stack[top - 2] = stack[top - 1];
    top -= 2;
    tokens[stack[top]].kind = k_primary;
    fold_negations(stack, top);
}

// An and-term from a primary (join_kind "-a"), or an or-term from an
// and-term (join_kind "-o"), joining the term two below when the operator
// lies between them.
static void reduce_term(uint32_t *stack, uint32_t &top, uint8_t join_kind, uint8_t result_kind)
{
    if (tokens[stack[top - 1]].kind == join_kind)
        join_below(stack, top);
    tokens[stack[top]].kind = result_kind;
}

int main(int argc, char **argv)
{
    const char *name = argv[0];
    const char *slash = strrchr(name, '/');
    bool bracket = strcmp(slash ? slash + 1 : name, "[") == 0;
    if (argc < 2)
        return 1;
    if (argc >= max_args)
        fatal(100, "expression too long");
    uint32_t words = static_cast<uint32_t>(argc - 1);
    tokenise(argv + 1, words);
    if (bracket) {
        const token &last = tokens[words - 1];
        if (last.kind != k_operand || strcmp(last.text, "]") != 0)
            fatal(100, "parse error: missing closing bracket");
        --words;
    }
    tokens[words].kind = k_rparen;
    tokens[words + 1].kind = k_bottom;

    uint32_t stack[stack_size] = {};
    stack[0] = words + 1;
    uint32_t top = 0;
    uint32_t i = 0;
    for (;;) {
        char action = action_table[tokens[i].kind * 13u + tokens[stack[top]].kind];
        switch (action) {
        case 's':
            stack[++top] = i++;
            break;
        case 'n':
            reduce_primary(stack, top);
            break;
        case 'N':
            reduce_parenthesis(stack, top, i);
            break;
        case 'A':
            reduce_term(stack, top, k_and, k_and_term);
            break;
        case 'O':
            reduce_term(stack, top, k_or, k_or_term);
            break;
        case 'E':
            tokens[stack[top]].kind = k_expr;
            break;
        case 'a':
            if (top != 2)
                fatal(100, "parse error: too many left parentheses");
            return eval_node(stack[1]) != 0 ? 0 : 1;
        case 'x':
            fatal_at_position("parse error at argument ", i);
        default:
            fatal(101, "internal bug");
        }
    }
}
