/*
 * Turns declaration text into a `MiFile` and checks such a file against the library's parameter
 * list. `read_mi` splits the text into tokens, and a recursive-descent parser walks them once,
 * filling parameters, hints, requirements and gui controls. The first error in the text is thrown
 * as a `ReadError`, which `read_mi` turns into a false return. `compare_with_parameter_list` works
 * on the finished `MiFile` instead and goes on after a difference, collecting one message for
 * each.
 */
#include "declaration/mi_reader.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>

#include "numbers/number_text.h"
#include "glintwork/parameters.h"

namespace declaration {

namespace {

// A string's text comes without its quotes, a hint's without its leading "#:". The `end` token
// closes the list, so the parser can look ahead without testing for the list's size.
struct Token {
    enum Kind { word, string, punct, hint, end } kind;
    std::string text;
    int line;
};

// Carries the finished message from any depth of the parser up to `read_mi`, which catches it.
struct ReadError {
    std::string text;
};

// Does not return, so code after a failed check can rely on what was checked.
[[noreturn]] void fail(int line, const std::string& reason) {
    throw ReadError{"line " + std::to_string(line) + ": " + reason};
}

// Words end at blanks, quotes, '#' or punctuation, so `0.5,` becomes the word `0.5` and the
// punctuation `,`.
std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // The comment stops before its newline, which the main loop then sees and counts;
            // skipping it here would make later line numbers wrong.
            size_t end = text.find('\n', i);
            if (end == std::string::npos) end = text.size();
            std::string comment = text.substr(i, end - i);
            // A hint has "#:" as its very first two characters; `# note #: min 0` is refused
            // below.
            if (comment.compare(0, 2, "#:") == 0) {
                tokens.push_back({Token::hint, comment.substr(2), line});
            } else if (comment.find("#:") != std::string::npos) {
                // A host reads it as a hint in the wrong place.
                fail(line, "hint inside an ordinary comment");
            }
            i = end;
        } else if (c == '"') {
            size_t end = text.find('"', i + 1);
            // A newline before the closing quote makes the string unterminated. When the text has
            // no further newline, `find` gives npos, which is larger than any `end`, so the test
            // passes.
            if (end == std::string::npos || text.find('\n', i) < end) fail(line, "unterminated string");
            tokens.push_back({Token::string, text.substr(i + 1, end - i - 1), line});
            i = end + 1;
        } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',') {
            tokens.push_back({Token::punct, std::string(1, c), line});
            ++i;
        } else {
            // The current character is none of the stop characters, as the branches above took
            // those, so the word has at least one character and the loop moves on.
            size_t end = i;
            while (end < text.size() && std::string(" \t\r\n#\"(){},").find(text[end]) == std::string::npos)
                ++end;
            tokens.push_back({Token::word, text.substr(i, end - i), line});
            i = end;
        }
    }
    // Holds the last line number, so that errors about a file that stops too early point to its
    // end.
    tokens.push_back({Token::end, "", line});
    return tokens;
}

// The whole text has to be a finite number: `0.5x`, `inf` and `1e999` are refused. `*value` may be
// overwritten even when the answer is false.
bool parse_number(const std::string& text, double* value) {
    // On empty text `strtod` stops at once on the terminating zero, which the test below would
    // take for a complete number.
    if (text.empty()) return false;
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    return *end == '\0' && isfinite(*value);
}

// A hint comment's words; quoted strings keep their quotes.
std::vector<std::string> hint_words(const Token& hint) {
    std::vector<std::string> words;
    const std::string& t = hint.text;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == ' ' || t[i] == '\t' || t[i] == '\r') {
            ++i;
        } else if (t[i] == '"') {
            size_t end = t.find('"', i + 1);
            if (end == std::string::npos) fail(hint.line, "malformed hint: unterminated string");
            // The quotes stay on so that `read_parameter_hint` can tell a quoted name from a bare
            // word.
            words.push_back(t.substr(i, end - i + 1));
            i = end + 1;
        } else {
            // Commas and brackets do not separate words here, unlike in `tokenize`: `0,1` is one
            // word and so not a number.
            size_t end = t.find_first_of(" \t\r\"", i);
            if (end == std::string::npos) end = t.size();
            words.push_back(t.substr(i, end - i));
            i = end;
        }
    }
    // Callers may use `words[0]` unchecked because of this.
    if (words.empty()) fail(hint.line, "malformed hint: empty");
    return words;
}

// How many numbers a hint's default takes for a parameter of this type:
// Maya reads a colour as three scalars (float3), its alpha apart.
size_t hint_default_count(const std::string& type) { return type == "color" || type == "vector" ? 3 : 1; }

// Maya's grammar: `default` with one scalar (an integer for an integer, 0 or
// 1 for a boolean) or three for a colour or vector; `min`, `max`, `softmin`
// and `softmax` one scalar, for scalar and integer parameters alone;
// `shortname` a quoted string. Maya refuses the whole file otherwise.
void read_parameter_hint(const Token& hint, MiParameter* p) {
    std::vector<std::string> words = hint_words(hint);
    // No step in the loop header: each branch moves `i` past the values it takes, so that it
    // stands on the next key.
    for (size_t i = 0; i < words.size();) {
        const std::string& key = words[i++];
        double value = 0.0;
        if (key == "default") {
            std::vector<double> values;
            // Takes all the numbers that follow, so that `default 0.5 0.2` on a scalar is reported
            // as a wrong count and not as an unknown key `0.2`.
            while (i < words.size() && parse_number(words[i], &value)) {
                values.push_back(value);
                ++i;
            }
            if (values.empty()) fail(hint.line, "malformed hint: default without a number");
            // A colour's hint takes three numbers even where its declared default has four.
            size_t wanted = hint_default_count(p->type);
            if (values.size() != wanted)
                fail(hint.line, "malformed hint: default of a " + p->type + " takes " + std::to_string(wanted) +
                                    (wanted == 1 ? " number, not " : " numbers, not ") +
                                    std::to_string(values.size()));
            // `values[0]` exists here, since an empty list has already failed.
            if (p->type == "integer" && values[0] != floor(values[0]))
                fail(hint.line, "malformed hint: default of an integer is not a whole number");
            if (p->type == "boolean" && values[0] != 0.0 && values[0] != 1.0)
                fail(hint.line, "malformed hint: default of a boolean is not 0 or 1");
            p->hint_default = values;
            p->has_hint_default = true;
        } else if (key == "min" || key == "max" || key == "softmin" || key == "softmax") {
            // The index is tested first, so a key at the end of the hint fails cleanly instead of
            // reading past the words.
            if (i >= words.size() || !parse_number(words[i], &value))
                fail(hint.line, "malformed hint: " + key + " without a number");
            if (p->type != "scalar" && p->type != "integer")
                fail(hint.line, "malformed hint: " + key + " on a " + p->type + ", not a scalar or integer");
            ++i;
            // A key given twice overwrites the earlier bound.
            MiBound& bound = key == "min" ? p->min : key == "max" ? p->max : key == "softmin" ? p->soft_min : p->soft_max;
            bound.set = true;
            bound.value = value;
        } else if (key == "shortname") {
            // Three characters are the least for a name within quotes, such as `"a"`. The closing
            // quote is sure to be there, as `hint_words` refuses an open one.
            if (i >= words.size() || words[i].size() < 3 || words[i][0] != '"')
                fail(hint.line, "malformed hint: shortname without a quoted name");
            p->short_name = words[i].substr(1, words[i].size() - 2);
            ++i;
        } else if (key == "hidden") {
            p->hidden = true;
        } else if (key == "nodeid") {
            // Known but in the wrong section, so it gets a message that says where it belongs.
            fail(hint.line, "misplaced hint: nodeid belongs after the parameter list");
        } else {
            fail(hint.line, "malformed hint: unknown '" + key + "'");
        }
    }
}

// Handles the hints between the parameter list and `end declare`, where only `nodeid` is accepted.
void read_requirement_hint(const Token& hint, MiFile* file) {
    std::vector<std::string> words = hint_words(hint);
    if (words[0] != "nodeid") fail(hint.line, "misplaced hint: '" + words[0] + "' after the parameter list");
    // Maya-style readers take decimal digits only.
    if (words.size() != 2 || words[1].empty() || words[1].size() > 10 ||
        words[1].find_first_not_of("0123456789") != std::string::npos)
        fail(hint.line, "malformed hint: nodeid needs one decimal number");
    file->has_node_id = true;
    // Base 10 is given outright, so a leading zero does not switch to octal: `010` is ten.
    file->node_id = strtoul(words[1].c_str(), nullptr, 10);
}

// One method per grammar part, all moving the same cursor forward through the tokens. The token
// list is not changed after construction, so references from `peek` and `next` stay valid while
// the parser runs.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // The declaration has to come before the gui block, because gui controls are checked against
    // the parameters already read.
    void file(MiFile* out) {
        bool declared = false;
        while (peek().kind != Token::end) {
            const Token& t = peek();
            if (t.kind == Token::hint) fail(t.line, "misplaced hint: not after a parameter");
            if (t.kind == Token::word && t.text == "declare") {
                if (declared) fail(t.line, "a second declaration");
                declaration(out);
                declared = true;
            } else if (t.kind == Token::word && t.text == "gui") {
                if (!declared) fail(t.line, "gui block before the declaration");
                if (!out->gui_name.empty()) fail(t.line, "a second gui block");
                gui(out);
            } else {
                fail(t.line, "unexpected '" + t.text + "'");
            }
        }
        if (!declared) fail(peek().line, "no shader declaration");
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    const Token& next() {
        const Token& t = tokens_[pos_];
        // The cursor stays on the `end` token, so repeated calls at the end of the file keep
        // returning it.
        if (t.kind != Token::end) ++pos_;
        return t;
    }
    // Strings and hints do not match, so a quoted `"end"` is not taken for the keyword.
    bool at(const char* punct_or_word) const {
        return (peek().kind == Token::punct || peek().kind == Token::word) && peek().text == punct_or_word;
    }
    const Token& expect_word(const char* word) {
        if (!at(word)) fail(peek().line, std::string("expected '") + word + "', found '" + peek().text + "'");
        return next();
    }
    const Token& expect_string(const char* what) {
        if (peek().kind != Token::string) fail(peek().line, std::string("expected ") + what);
        return next();
    }
    // Called where a hint could slip in, to name the real problem rather than report an unexpected
    // token.
    void no_hint_here() {
        if (peek().kind == Token::hint) fail(peek().line, "misplaced hint: not after a parameter");
    }

    // Reads from `declare` through `end declare`: an optional result type, the name, the
    // parameters, then the requirements in any order.
    void declaration(MiFile* out) {
        expect_word("declare");
        expect_word("shader");
        if (peek().kind == Token::word) out->result_type = next().text;
        out->shader_name = expect_string("the shader's name").text;
        no_hint_here();
        expect_word("(");
        no_hint_here();
        while (!at(")")) {
            MiParameter p;
            // Taken without looking first; the `end` token is no word, so a list that breaks off
            // fails in the check below.
            const Token& type = next();
            static const std::set<std::string> types = {"scalar", "integer", "boolean", "color", "vector"};
            if (type.kind != Token::word || types.count(type.text) == 0)
                fail(type.line, "expected a parameter type, found '" + type.text + "'");
            p.type = type.text;
            p.line = type.line;
            p.name = expect_string("the parameter's name").text;
            if (at("default")) {
                next();
                // Stops at the first token that is not a word, which is the comma, the closing
                // bracket or a hint.
                while (peek().kind == Token::word) {
                    const Token& v = next();
                    double value = 0.0;
                    if (v.text == "on" || v.text == "true") value = 1.0;
                    else if (v.text == "off" || v.text == "false") value = 0.0;
                    else if (!parse_number(v.text, &value))
                        fail(v.line, "'" + v.text + "' is not a default value");
                    p.default_value.push_back(value);
                }
                // A colour may also be declared with three values. Without a `default` word this
                // check is skipped and the list stays empty.
                size_t wanted = p.type == "color" ? 4 : p.type == "vector" ? 3 : 1;
                if (p.default_value.size() != wanted && !(p.type == "color" && p.default_value.size() == 3))
                    fail(p.line, "default of " + p.name + " has " + std::to_string(p.default_value.size()) +
                                     " values");
            }
            // The comma is taken before the hints, so in `scalar "x" default 0, #: min 0` the hint
            // still belongs to `x`. A hint placed before the comma leads to the error below.
            bool comma = at(",");
            if (comma) next();
            while (peek().kind == Token::hint) read_parameter_hint(next(), &p);
            out->parameters.push_back(p);
            if (!comma && !at(")")) fail(peek().line, "expected ',' or ')' after " + p.name);
            // Reached with the `end` token only after a comma; it gives a clearer message than a
            // missing parameter type would.
            if (peek().kind == Token::end) fail(peek().line, "unterminated parameter list");
        }
        next();
        // Runs until `end declare`. At the end of the text no branch matches, so the last one
        // fails and the loop cannot run on.
        while (true) {
            const Token& t = peek();
            if (t.kind == Token::hint) {
                read_requirement_hint(next(), out);
            } else if (at("version")) {
                next();
                double v = 0.0;
                const Token& n = next();
                // The upper limit keeps the value within the range of `int` for the cast below.
                if (n.kind != Token::word || !parse_number(n.text, &v) || v != floor(v) || v < 0 || v > 1e9)
                    fail(n.line, "version needs a whole number");
                out->has_version = true;
                out->version = static_cast<int>(v);
            } else if (at("apply")) {
                next();
                do {
                    // Skips the comma that kept the loop going, so `apply a, b` stores `a` and
                    // `b`.
                    if (at(",")) next();
                    const Token& w = next();
                    if (w.kind != Token::word) fail(w.line, "apply needs a list of names");
                    out->apply.push_back(w.text);
                } while (at(","));
            } else if (at("end")) {
                next();
                expect_word("declare");
                return;
            } else {
                fail(t.line, "unexpected '" + t.text + "' in the declaration");
            }
        }
    }

    void gui(MiFile* out) {
        expect_word("gui");
        out->gui_name = expect_string("the gui block's name").text;
        expect_word("{");
        // An empty rollout name means the top level of the block.
        controls(out, "");
        expect_word("}");
    }

    // Reads controls up to a closing brace, which it leaves for the caller. It calls itself for
    // the contents of a `struct` control.
    void controls(MiFile* out, const std::string& rollout) {
        while (!at("}")) {
            no_hint_here();
            if (peek().kind == Token::end) fail(peek().line, "unterminated gui block");
            int line = expect_word("control").line;
            MiControl c;
            c.line = line;
            c.rollout = rollout;
            c.name = expect_string("the control's name").text;
            c.type = expect_string("the control's type").text;
            // Name and type have to be read first, since `attributes` treats the `Global`
            // control's label differently.
            attributes(&c, out);
            if (c.type == "Global") {
                if (!rollout.empty()) fail(line, "the Global control inside a rollout");
                continue;
            }
            if (c.type == "struct") {
                // Keeps the nesting to one level, so that a single name is enough to say where a
                // control sits.
                if (!rollout.empty()) fail(line, "a rollout inside a rollout");
                out->rollouts.push_back(c.name);
                expect_word("{");
                controls(out, c.name);
                expect_word("}");
                continue;
            }
            bool found = false;
            for (const MiParameter& p : out->parameters) found = found || p.name == c.name;
            if (!found) fail(line, "gui control '" + c.name + "' names no parameter");
            // The same parameter may appear here twice; `compare_with_parameter_list` counts the
            // controls and reports it.
            out->controls.push_back(c);
        }
    }

    // ("key" values, "key" values, ...)
    void attributes(MiControl* c, MiFile* out) {
        // Errors in attribute values carry the line of the control, not that of the attribute.
        expect_word("(");
        while (!at(")")) {
            no_hint_here();
            std::string key = expect_string("an attribute name").text;
            std::vector<Token> values;
            while (peek().kind == Token::word || peek().kind == Token::string) values.push_back(next());
            std::vector<double> numbers;
            // Quoted text is not counted as a number, even `"1"`, so a mixed list ends up with
            // fewer numbers than values.
            for (const Token& v : values) {
                double x = 0.0;
                if (v.kind == Token::word && parse_number(v.text, &x)) numbers.push_back(x);
            }
            // Also true for an empty list, which is why `value` tests for that separately.
            bool all_numbers = numbers.size() == values.size();
            if (key == "uiName" || key == "category") {
                if (values.size() != 1 || values[0].kind != Token::string)
                    fail(c->line, key + " needs one string");
                if (key == "uiName") c->label = values[0].text;
                if (key == "uiName" && c->type == "Global") out->global_label = values[0].text;
                if (key == "category") out->category = values[0].text;
            } else if (key == "value") {
                if (values.empty() || !all_numbers) fail(c->line, "value needs numbers");
                c->value = numbers;
                c->has_value = true;
            } else if (key == "range") {
                if (numbers.size() != 2 || !all_numbers) fail(c->line, "range needs two numbers");
                c->has_range = true;
                c->range[0] = numbers[0];
                c->range[1] = numbers[1];
            } else if (key == "hidden") {
                if (!values.empty()) fail(c->line, "hidden takes no value");
                c->hidden = true;
            }
            // Other attributes are the hosts' own; they are read and kept out.
            if (!at(",")) break;
            // The loop test follows, so a comma just before the closing bracket is accepted.
            next();
        }
        expect_word(")");
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

// Shows an unset bound as `none`, so that a message can tell it from a bound of 0.
std::string bound_text(const MiBound& b) { return b.set ? numbers::value_text(b.value) : "none"; }

}  // namespace

bool hint_default_matches(const MiParameter& p) {
    size_t count = hint_default_count(p.type);
    // The size tests come first because `std::equal` reads as many declared values as the hint
    // has. For a colour, hint `1 0.5 0` matches default `1 0.5 0 1`: alpha is left out.
    return p.has_hint_default && p.hint_default.size() == count && p.default_value.size() >= count &&
           std::equal(p.hint_default.begin(), p.hint_default.end(), p.default_value.begin());
}

bool read_mi(const std::string& text, MiFile* file, std::string* error) {
    try {
        // Filled apart from the caller's object, so `*file` keeps its old content when reading
        // fails.
        MiFile result;
        Parser(tokenize(text)).file(&result);
        *file = std::move(result);
        return true;
    } catch (const ReadError& e) {
        *error = e.text;
        return false;
    }
}

// Parameters are compared by position, with exact equality for numbers, as both sides are meant to
// hold the same values.
void compare_with_parameter_list(const MiFile& file, std::vector<std::string>* problems) {
    using glintwork::Parameter;
    using glintwork::ParameterType;
    auto problem = [&](const std::string& text) { problems->push_back(text); };
    if (file.shader_name != "Glintwork") problem("declares '" + file.shader_name + "', not Glintwork");
    if (file.parameters.size() != glintwork::parameter_count) {
        // Named, since every parameter after a missing one is out of place.
        std::set<std::string> declared, listed;
        for (const MiParameter& p : file.parameters) declared.insert(p.name);
        std::string missing, extra;
        for (size_t i = 0; i < glintwork::parameter_count; ++i) {
            // Fills `listed` along the way, so the search for extra names has to come after this
            // loop.
            listed.insert(glintwork::parameters[i].name);
            if (declared.count(glintwork::parameters[i].name) == 0) missing += std::string(" ") + glintwork::parameters[i].name;
        }
        for (const MiParameter& p : file.parameters)
            if (listed.count(p.name) == 0) extra += " " + p.name;
        problem("declares " + std::to_string(file.parameters.size()) + " parameters, the library has " +
                std::to_string(glintwork::parameter_count) + (missing.empty() ? "" : "; missing:" + missing) +
                (extra.empty() ? "" : "; not the library's:" + extra));
    }
    if (!file.has_node_id) problem("no nodeid hint");
    std::set<std::string> short_names;
    std::map<std::string, int> controls;
    // Counted by name, so that missing and repeated controls both show up as a count other than 1.
    for (const MiControl& c : file.controls) ++controls[c.name];
    // Covers only the positions both lists have; the count message above deals with the rest.
    for (size_t i = 0; i < file.parameters.size() && i < glintwork::parameter_count; ++i) {
        const Parameter& want = glintwork::parameters[i];
        const MiParameter& got = file.parameters[i];
        std::string where = "parameter " + std::to_string(i + 1) + " (" + got.name + ")";
        if (got.name != want.name) {
            problem(where + ": the library's is " + want.name);
            // With a different name at this place, comparing type, default and bounds would only
            // add misleading differences.
            continue;
        }
        if (got.type != glintwork::type_keyword(want.type))
            problem(where + ": type " + got.type + ", the library's is " + glintwork::type_keyword(want.type));
        size_t count = want.type == ParameterType::color ? 4 : 1;
        std::vector<double> expected(want.default_value, want.default_value + count);
        // The number of values counts too: a colour declared with three values passes the reader
        // but differs from the library's four here.
        if (got.default_value != expected) problem(where + ": default differs from the library's");
        if (!got.has_hint_default || !hint_default_matches(got))
            problem(where + ": the default hint differs from the declared default");
        const struct {
            const char* key;
            const MiBound& got;
            glintwork::Bound want;
        } bounds[] = {{"min", got.min, want.min},
                      {"max", got.max, want.max},
                      {"softmin", got.soft_min, want.soft_min},
                      {"softmax", got.soft_max, want.soft_max}};
        for (const auto& b : bounds) {
            // Values are compared only when both bounds are set, so the number stored in an unset
            // bound does not matter.
            if (b.got.set != b.want.set || (b.got.set && b.got.value != b.want.value))
                problem(where + ": " + b.key + " " + bound_text(b.got) + ", the library's is " +
                        bound_text(MiBound{b.want.set, b.want.value}));
        }
        if (got.short_name != want.short_name)
            problem(where + ": shortname '" + got.short_name + "', the library's is '" + want.short_name + "'");
        // `insert` reports false for a name already seen. An empty name counts like any other, so
        // a second parameter without one is reported as well.
        if (!short_names.insert(got.short_name).second) problem(where + ": shortname used twice");
        if (!file.gui_name.empty()) {
            // Indexing adds a count of 0 for a name without a control. Going on only at exactly 1
            // means the loop below compares a single control.
            if (controls[got.name] != 1) {
                problem(where + ": " + std::to_string(controls[got.name]) + " gui controls");
                continue;
            }
            for (const MiControl& c : file.controls) {
                if (c.name != got.name) continue;
                if (c.type != got.type) problem(where + ": gui control of type " + c.type);
                if (c.rollout != want.group) problem(where + ": gui control in rollout '" + c.rollout + "'");
                if (c.label != want.label) problem(where + ": gui label '" + c.label + "'");
                if (!c.has_value || c.value != got.default_value) problem(where + ": gui value differs from the default");
                // The hard bound wins over the soft one: with min 0, no max and softmax 10 the
                // expected gui range is 0 to 10.
                const glintwork::Bound& lo = want.min.set ? want.min : want.soft_min;
                const glintwork::Bound& hi = want.max.set ? want.max : want.soft_max;
                bool ranged = want.type != ParameterType::boolean && want.type != ParameterType::color &&
                              lo.set && hi.set;
                // A range is wrong both when it is missing and when the parameter should have
                // none, as for a boolean, a colour or an open side.
                if (c.has_range != ranged || (ranged && (c.range[0] != lo.value || c.range[1] != hi.value)))
                    problem(where + ": gui range differs from the library's");
            }
        }
    }
    // Reported once here; the per-parameter gui checks above are skipped when there is no block.
    if (file.gui_name.empty()) {
        problem("no gui block");
    } else {
        if (file.gui_name != "gui_" + file.shader_name) problem("gui block '" + file.gui_name + "'");
        if (file.global_label.empty()) problem("gui block without a Global control");
        for (const auto& c : controls)
            if (c.second > 1 && c.first.empty()) problem("gui control without a name");
    }
}

}  // namespace declaration
