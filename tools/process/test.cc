// test, [: evaluates the conditional expression of its arguments and answers by its exit status.
#include "common/errout.h"
#include "common/numtext.h"
#include "common/strings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The operation of a node: what eval_node computes for it.  "(" and ")"
// never reach a tree; they have codes all the same, without an operation.
enum class op_code : uint32_t {
    // Only the names of these codes are used, through operator_table and the switches of eval_node
    // and eval_file_test; a code without a case in either switch ends the run with status 111.
    logical_not, logical_and, logical_or, left_paren, right_paren,
    block_device, char_device, directory, exists, regular_file,
    set_group_id, symbolic_link, sticky, not_empty, fifo,
    readable, not_empty_file, terminal, set_user_id, writable,
    executable, empty, owned_by_user, owned_by_group, socket,
    modified_since_read, newer, older, same_file, str_equal,
    str_not_equal, str_less, str_less_equal, str_greater, str_greater_equal,
    int_equal, int_not_equal, int_greater, int_greater_equal, int_less,
    int_less_equal,
};
// 41 codes numbered 0 to 40; adding or removing one moves the last value and stops the build here.
static_assert(static_cast<uint32_t>(op_code::int_less_equal) == 40);

// One argument word, or a node of the expression tree once reduced.
struct token {
    op_code op;
    // One of the k_ kinds; reductions rewrite it during the parse. As lookahead it picks the row
    // of action_table, and on top of the stack it picks the column.
    uint8_t kind;
    // Index into tokens: a word's own index, an operator's first operand, or the node a "!"
    // negates.
    uint32_t left;
    // Index of the second operand of a binary, -a or -o operator; tokenise leaves it as it was.
    uint32_t right;
    // The argument word, minus one leading backslash when it is not an operator.
    const char *text;
};

// Kinds 0 to 8 come from words and the two markers and are the rows of action_table. Kinds 9 to 12
// are given only by reductions, and all thirteen kinds are its columns.
enum : uint8_t {
    k_operand, k_bottom, k_unary, k_binary, k_lparen, k_rparen, k_not, k_and, k_or,
    k_primary, k_and_term, k_or_term, k_expr,
};

// main refuses argc of 1023 or more, so at most 1021 words arrive. The tokens array then holds
// them plus the closing parenthesis and the bottom marker. The stack holds the bottom, the words
// and that parenthesis, which fits within stack_size.
constexpr int max_args = 1023;   // argc from which the expression is too long
constexpr int stack_size = 1024;
constexpr op_code op_word = op_code::not_empty; // a plain word is true when not empty

// The expression's words, then a closing parenthesis that ends the
// expression and the bottom marker of the parse stack.
static token tokens[max_args];

// A word that tokenise turns into an operator; any word not found here is an operand.
struct operator_row {
    const char *word;
    op_code op;
    uint8_t kind;
};

// Searched in order with strcmp, and the first match wins. -h and -L share a code, as do -O and
// -U. "-a" and "-o" are always the logical operators, never file tests.
constexpr operator_row operator_table[] = {
    {"-n", op_code::not_empty, k_unary},
    {"-z", op_code::empty, k_unary},
    {"=", op_code::str_equal, k_binary},
    {"!=", op_code::str_not_equal, k_binary},
    {"-eq", op_code::int_equal, k_binary},
    {"-ne", op_code::int_not_equal, k_binary},
    {"-gt", op_code::int_greater, k_binary},
    {"-ge", op_code::int_greater_equal, k_binary},
    {"-lt", op_code::int_less, k_binary},
    {"-le", op_code::int_less_equal, k_binary},
    {"-f", op_code::regular_file, k_unary},
    {"-h", op_code::symbolic_link, k_unary},
    {"-L", op_code::symbolic_link, k_unary},
    {"-e", op_code::exists, k_unary},
    {"-k", op_code::sticky, k_unary},
    {"-a", op_code::logical_and, k_and},
    {"-o", op_code::logical_or, k_or},
    {"!", op_code::logical_not, k_not},
    {"(", op_code::left_paren, k_lparen},
    {")", op_code::right_paren, k_rparen},
    {"-b", op_code::block_device, k_unary},
    {"-c", op_code::char_device, k_unary},
    {"-d", op_code::directory, k_unary},
    {"-g", op_code::set_group_id, k_unary},
    {"-p", op_code::fifo, k_unary},
    {"-r", op_code::readable, k_unary},
    {"-s", op_code::not_empty_file, k_unary},
    {"-t", op_code::terminal, k_unary},
    {"-u", op_code::set_user_id, k_unary},
    {"-w", op_code::writable, k_unary},
    {"-x", op_code::executable, k_unary},
    {"-O", op_code::owned_by_user, k_unary},
    {"-U", op_code::owned_by_user, k_unary},
    {"-G", op_code::owned_by_group, k_unary},
    {"-S", op_code::socket, k_unary},
    {"-N", op_code::modified_since_read, k_unary},
    {"-nt", op_code::newer, k_binary},
    {"-ot", op_code::older, k_binary},
    {"-ef", op_code::same_file, k_binary},
    {"<", op_code::str_less, k_binary},
    {"<=", op_code::str_less_equal, k_binary},
    {">", op_code::str_greater, k_binary},
    {">=", op_code::str_greater_equal, k_binary},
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
// Nine rows of thirteen; an action is found at lookahead kind * 13 + top kind.
static_assert(action_table.size() == 9 * 13);

// Exit status 100 means a parse or argument error, 101 an action the table should not give, and
// 111 an operation without an evaluation. Statuses 0 and 1 stay the answers.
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
    // Wide enough for the digits of any uint32_t; utoa_dec's result is used as the count of digits
    // written, which is where the NUL goes.
    char number[21];
    number[utoa_dec(number, position)] = '\0';
    fatal_at(prefix, number);
}

static void tokenise(char **words, uint32_t count)
{
    // Each word starts with left set to its own index, so a plain word evaluated as op_word tests
    // its own text. Reducing a unary or binary operator replaces its left.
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
        // A leading backslash lets an operand spell an operator: "\-n" becomes the operand "-n".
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
    // Example: "12x" gives 12 with a count of 2. "5368709120" stops after nine digits at
    // 536870912, which has reached 2^29, so the last digit is left unread.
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
    // Example: "-12abc" gives -12 with a count of 3. "-" alone gives 0 with a count of 1, which
    // callers take as a number. "4294967297" wraps to 1.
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
    // Only the first class that matches is checked: an owner whose owner bit is clear gets 0 even
    // when the group or other bits grant the access.
    if (st.st_uid == geteuid())
        return static_cast<int32_t>(st.st_mode & owner);
    if (st.st_gid == getegid())
        return static_cast<int32_t>(st.st_mode & group);
    return static_cast<int32_t>(st.st_mode & other);
}

static int32_t compare_times(const char *left, const char *right, bool newer)
{
    struct stat ls, rs;
    // A missing file counts as older than an existing one. For -nt, a missing left is false and a
    // missing right is true; -ot gives the reverse.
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

static int32_t compare_integers(const token &node, op_code op)
{
    int32_t left, right;
    // Only a count of 0 is refused, so text after the number is ignored: "7x" -eq 7 is true.
    if (scan_int(tokens[node.left].text, left) == 0)
        fatal_at(node.text, " requires integer arguments");
    if (scan_int(tokens[node.right].text, right) == 0)
        fatal_at(node.text, " requires integer arguments");
    switch (op) {
    case op_code::int_equal: return left == right;
    case op_code::int_not_equal: return left != right;
    case op_code::int_greater: return left > right;
    case op_code::int_greater_equal: return left >= right;
    case op_code::int_less: return left < right;
    default: return left <= right;
    }
}

static int32_t is_terminal(const token &node)
{
    uint32_t fd;
    // Text after the digits is ignored; only a word that does not start with a digit is refused.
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
    case op_code::block_device: return stat_type(path, S_IFBLK);
    case op_code::char_device: return stat_type(path, S_IFCHR);
    case op_code::directory: return stat_type(path, S_IFDIR);
    case op_code::exists: return stat(path, &st) == 0;
    case op_code::regular_file: return stat_type(path, S_IFREG);
    case op_code::set_group_id: return stat_mode_bit(path, S_ISGID);
    case op_code::symbolic_link: return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    case op_code::sticky: return stat_mode_bit(path, S_ISVTX);
    case op_code::fifo: return stat_type(path, S_IFIFO);
    case op_code::readable: return permission(path, S_IRUSR, S_IRGRP, S_IROTH);
    case op_code::not_empty_file: return stat(path, &st) == 0 && st.st_size > 0;
    case op_code::set_user_id: return stat_mode_bit(path, S_ISUID);
    case op_code::writable: return permission(path, S_IWUSR, S_IWGRP, S_IWOTH);
    case op_code::executable: return permission(path, S_IXUSR, S_IXGRP, S_IXOTH);
    case op_code::owned_by_user: return stat(path, &st) == 0 && st.st_uid == geteuid();
    case op_code::owned_by_group: return stat(path, &st) == 0 && st.st_gid == getegid();
    case op_code::socket: return stat_type(path, S_IFSOCK);
    case op_code::modified_since_read: return stat(path, &st) == 0 && st.st_mtime > st.st_atime;
    default: fatal(111, "operation not implemented");
    }
}

static int32_t eval_node(uint32_t index)
{
    const token &node = tokens[index];
    // Both texts are read for every node, but only the cases that take operands use them.
    const char *left = tokens[node.left].text;
    const char *right = tokens[node.right].text;
    switch (node.op) {
    case op_code::logical_not: return eval_node(node.left) == 0;
    // -a and -o short-circuit, so the side they skip is never evaluated: "a -o 1 -eq x" is true
    // without the integer error.
    case op_code::logical_and: return eval_node(node.left) != 0 && eval_node(node.right) != 0;
    case op_code::logical_or: return eval_node(node.left) != 0 || eval_node(node.right) != 0;
    // Nonzero exactly when the text is not empty.
    case op_code::not_empty: return static_cast<unsigned char>(left[0]);
    case op_code::terminal: return is_terminal(node);
    case op_code::empty: return left[0] == '\0';
    case op_code::newer: return compare_times(left, right, true);
    case op_code::older: return compare_times(left, right, false);
    case op_code::same_file: return same_file(left, right);
    case op_code::str_equal: return strcmp(left, right) == 0;
    case op_code::str_not_equal: return strcmp(left, right) != 0;
    case op_code::str_less: return strcmp(left, right) < 0;
    case op_code::str_less_equal: return strcmp(left, right) <= 0;
    case op_code::str_greater: return strcmp(left, right) > 0;
    case op_code::str_greater_equal: return strcmp(left, right) >= 0;
    case op_code::int_equal:
    case op_code::int_not_equal:
    case op_code::int_greater:
    case op_code::int_greater_equal:
    case op_code::int_less:
    case op_code::int_less_equal:
        return compare_integers(node, node.op);
    default: return eval_file_test(node);
    }
}

// Folds every "!" below the top of the stack around the node on top.
static void fold_negations(uint32_t *stack, uint32_t &top)
{
    // Each "!" becomes a primary whose left is the node above it. "! ! a" folds twice and leaves
    // the outer "!" on top. Folding stops at the first entry below that is not a "!".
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
    // Example: with a, =, b on the stack and b on top, "=" takes left a and right b, moves into
    // a's slot, and top drops by two.
    token &op = tokens[stack[top - 1]];
    op.left = stack[top - 2];
    op.right = stack[top];
    stack[top - 2] = stack[top - 1];
    top -= 2;
}

static void reduce_primary(uint32_t *stack, uint32_t &top)
{
    // A binary operator below takes the entry under it and this one, a unary operator takes this
    // one, and otherwise the entry stands alone. Whichever is left on top is marked primary before
    // any "!" below wraps it.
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
    // The stack ends with (, expression, ), and the expression takes the "(" slot, so parentheses
    // leave no node. The position is the index of the lookahead word.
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
    // Left-associative: in "a -a b -a c", a and b join first, because the table shifts "-a" only
    // onto an and-term that is already built.
    if (tokens[stack[top - 1]].kind == join_kind)
        join_below(stack, top);
    tokens[stack[top]].kind = result_kind;
}

int main(int argc, char **argv)
{
    // When invoked as "[", the last word must be the operand "]", and its slot then takes the
    // closing parenthesis.
    bool bracket = strcmp(command_name(argv[0]), "[") == 0;
    // No expression at all answers false.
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
    // This sentinel ")" closes the whole expression, with the bottom marker standing in for its
    // "(".
    tokens[words].kind = k_rparen;
    tokens[words + 1].kind = k_bottom;

    uint32_t stack[stack_size] = {};
    // The stack holds token indexes, and top is the index of the top entry. The bottom marker at
    // stack[0] is never popped.
    stack[0] = words + 1;
    uint32_t top = 0;
    uint32_t i = 0;
    // Example, "test a": a is shifted, then with ")" as lookahead it becomes primary, and-term,
    // or-term and expression. The ")" is shifted, and the bottom lookahead then accepts with top
    // at 2.
    for (;;) {
        // i moves on only with a shift; every reduction keeps the same lookahead.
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
            // Reached only with a ")" as lookahead: the or-term is final for that parenthesis.
            tokens[stack[top]].kind = k_expr;
            break;
        case 'a':
            // Accept happens only with the bottom as lookahead and the sentinel ")" on top. Top 2
            // means bottom, expression and ")"; any more entries mean a "(" that was never closed.
            if (top != 2)
                fatal(100, "parse error: too many left parentheses");
            return eval_node(stack[1]) != 0 ? 0 : 1;
        case 'x':
            // i counts from 0 at the first word after the command name.
            fatal_at_position("parse error at argument ", i);
        default:
            fatal(101, "internal bug");
        }
    }
}
