// Constraints from the visual format language:
//   (H:|V:)? (| connection)? [view] (connection [view])* (connection |)?
//   connection: nothing (flush), "-" (standard), "-predicates-"
//   predicates: a number or metric, or "(" predicate ("," predicate)* ")"
//   predicate:  (== | <= | >=)? (number | metric | view name) (@ priority)?

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIView.h>

#include <Foundation/NSException.h>

#include <cctype>
#include <cstdlib>
#include <optional>

namespace {

// Eight points separate two views, twenty a view and its superview's edge; connect() picks one
// when a "-" carries no number.
constexpr CGFloat kStandardSpacing = 8, kStandardEdgeSpacing = 20;

// Holds either a constant or a view: when the view is set, the constant stays 0.
struct Predicate {
    NSLayoutRelation relation = NSLayoutRelationEqual;
    CGFloat constant = 0;
    std::shared_ptr<UIView> view;  // set when the predicate names a view
    UILayoutPriority priority = UILayoutPriorityRequired;
};

// A cursor over the format. The accept functions advance only on a match, and everything else that
// cannot match ends in fail(), which raises, so callers need no error checks.
class Parser {
public:
    // Keeps references, so the string and both maps must outlive the parser; a temporary must not
    // be passed.
    Parser(const std::string& format, const std::map<std::string, CGFloat>& metrics,
           const std::map<std::string, std::shared_ptr<UIView>>& views)
        : s_(format), metrics_(metrics), views_(views) {}

    // The reported position counts characters of the string after its white space was removed, not
    // of the caller's format.
    [[noreturn]] void fail(const std::string& what) const {
        NSRaise(NSInvalidArgumentException,
                "Unable to parse constraint format: " + what + " (at " + std::to_string(pos_) + " of \"" + s_ + "\")");
    }
    bool done() const { return pos_ >= s_.size(); }
    bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    bool accept(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    void expect(char c) {
        if (!accept(c)) fail(std::string("expected '") + c + "'");
    }
    // Near the end of the text compare() sees a shorter piece, which is unequal, so no length
    // check is needed.
    bool acceptWord(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }

    std::string name() {
        size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        if (start == pos_ || std::isdigit(static_cast<unsigned char>(s_[start]))) fail("expected a name");
        return s_.substr(start, pos_ - start);
    }
    // Yields nothing, with the position unmoved, when no number starts here. The first character
    // is checked because strtod alone would also read a metric called "inf" or "nan" as a number.
    // In "8-[b]" strtod stops at the second character, leaving the closing "-" of the connection.
    std::optional<CGFloat> number() {
        const char* begin = s_.c_str() + pos_;
        if (!std::isdigit(static_cast<unsigned char>(*begin)) && *begin != '.' && *begin != '-') return std::nullopt;
        char* end = nullptr;
        double v = std::strtod(begin, &end);
        if (end == begin) return std::nullopt;
        pos_ += size_t(end - begin);
        return v;
    }
    // Looks only at metrics, so a bare name between dashes or after "@" can never be a view.
    CGFloat metric() {
        if (auto n = number()) return *n;
        std::string m = name();
        auto it = metrics_.find(m);
        if (it == metrics_.end()) fail("no metric named '" + m + "'");
        return it->second;
    }
    // A null entry in the map counts as a missing view, so the result is never null.
    std::shared_ptr<UIView> view(const std::string& n) const {
        auto it = views_.find(n);
        if (it == views_.end() || !it->second) fail("no view named '" + n + "'");
        return it->second;
    }

    // Reads for example ">=50@250" as greater than or equal, constant 50, priority 250. Without an
    // operator the relation is equal, without "@" the priority is required.
    Predicate predicate() {
        Predicate p;
        if (acceptWord("=="))
            p.relation = NSLayoutRelationEqual;
        else if (acceptWord("<="))
            p.relation = NSLayoutRelationLessThanOrEqual;
        else if (acceptWord(">="))
            p.relation = NSLayoutRelationGreaterThanOrEqual;
        if (auto n = number()) {
            p.constant = *n;
        } else {
            std::string n2 = name();
            // A metric hides a view of the same name.
            if (metrics_.count(n2))
                p.constant = metrics_.at(n2);
            else
                p.view = view(n2);
        }
        if (accept('@')) p.priority = UILayoutPriority(metric());
        return p;
    }
    // A single number or metric, or a parenthesised list.
    std::vector<Predicate> predicates() {
        std::vector<Predicate> list;
        if (accept('(')) {
            do list.push_back(predicate());
            while (accept(','));
            expect(')');
        } else {
            // The bare form takes neither an operator nor a priority; these need parentheses, as
            // in "-(>=8@500)-".
            Predicate p;
            p.constant = metric();
            list.push_back(p);
        }
        return list;
    }

    // Index of the next unread character; it never passes the end of the string.
    size_t pos_ = 0;

private:
    const std::string& s_;
    const std::map<std::string, CGFloat>& metrics_;
    const std::map<std::string, std::shared_ptr<UIView>>& views_;
};

struct Connection {
    bool present = false;            // "-" seen (otherwise the views are flush)
    std::vector<Predicate> spacing;  // empty with `present`: the standard space
};

}  // namespace

// Parses and builds in one pass. Each view's size constraints come before those of the connection
// leading to it, and the alignment constraints come last. A format error raises, so no partial
// list is returned.
std::vector<NSLayoutConstraintRef> NSLayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, unsigned options, const std::map<std::string, CGFloat>& metrics,
    const std::map<std::string, std::shared_ptr<UIView>>& views) {
    // White space is dropped up front so that the parser never has to skip it.
    std::string compact;
    for (char c : format)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    Parser p(compact, metrics, views);

    bool vertical = false;
    if (p.acceptWord("V:"))
        vertical = true;
    else
        p.acceptWord("H:");
    // The direction matters only for horizontal formats; a vertical one runs from top to bottom
    // whatever the options say.
    const unsigned direction = options & NSLayoutFormatDirectionMask;
    NSLayoutAttribute lead = vertical                                          ? NSLayoutAttributeTop
                             : direction == NSLayoutFormatDirectionLeftToRight ? NSLayoutAttributeLeft
                             : direction == NSLayoutFormatDirectionRightToLeft ? NSLayoutAttributeRight
                                                                               : NSLayoutAttributeLeading;
    NSLayoutAttribute trail = vertical                                          ? NSLayoutAttributeBottom
                              : direction == NSLayoutFormatDirectionLeftToRight ? NSLayoutAttributeRight
                              : direction == NSLayoutFormatDirectionRightToLeft ? NSLayoutAttributeLeft
                                                                                : NSLayoutAttributeTrailing;
    NSLayoutAttribute size = vertical ? NSLayoutAttributeHeight : NSLayoutAttributeWidth;

    std::vector<NSLayoutConstraintRef> out;
    // The multiplier is fixed at 1, since the format has no way to write another.
    auto add = [&](const std::shared_ptr<UILayoutItem>& a, NSLayoutAttribute aa, NSLayoutRelation r,
                   const std::shared_ptr<UILayoutItem>& b, NSLayoutAttribute ba, CGFloat c, UILayoutPriority prio) {
        auto k = constraintWithItem(a, aa, r, b, ba, 1, c);
        k->setPriority(prio);
        out.push_back(k);
    };
    // Reads what stands between two items: no dash gives an absent connection, "-" right before
    // "[" or "|" the standard space, and anything else must be predicates closed by a second dash.
    auto connection = [&]() {
        Connection c;
        if (!p.accept('-')) return c;
        c.present = true;
        if (p.peek('[') || p.peek('|')) return c;  // "-" alone: the standard space
        c.spacing = p.predicates();
        // Only the parenthesised form can get here with a view, as in "-(b)-", because predicate()
        // also serves view sizes.
        for (auto& s : c.spacing)
            if (s.view) p.fail("a space cannot name a view");
        p.expect('-');
        return c;
    };
    // Constraints for a connection from `before` (nullptr: the superview's
    // leading edge) to `after` (nullptr: the superview's trailing edge).
    auto connect = [&](const std::shared_ptr<UIView>& before, const Connection& c,
                       const std::shared_ptr<UIView>& after) {
        const bool edge = !before || !after;
        std::vector<Predicate> spacing = c.spacing;
        // With no predicates one equal, required constraint is made up: "[a][b]" gets 0, "[a]-[b]"
        // gets 8 and "|-[a]" gets 20.
        if (spacing.empty()) {
            Predicate standard;
            standard.constant = c.present ? (edge ? kStandardEdgeSpacing : kStandardSpacing) : 0;
            spacing.push_back(standard);
        }
        // Callers pass at least one view, so this is never null.
        std::shared_ptr<UIView> anyView = before ? before : after;
        UIView* super = anyView->superview();
        if (edge && !super) p.fail("'|' needs the view beside it to have a superview");
        std::shared_ptr<UILayoutItem> superItem = edge ? super->sharedView() : nullptr;
        // Every predicate becomes its own constraint, so "-(>=8,<=20)-" gives two. At the trailing
        // edge the superview is the first item, which keeps the relation's direction: "[a]->=10-|"
        // would need parentheses, and "[a]-(>=10)-|" means super.trailing >= a.trailing + 10.
        for (const auto& s : spacing) {
            // Space between the two edges: after.lead - before.trail (relation) constant.
            if (!before)
                add(after, lead, s.relation, superItem, lead, s.constant, s.priority);
            else if (!after)
                add(superItem, trail, s.relation, before, trail, s.constant, s.priority);
            else
                add(after, lead, s.relation, before, trail, s.constant, s.priority);
        }
    };

    // Without the opening "|" the first view gets no constraint to its superview.
    bool leadingEdge = p.accept('|');
    Connection pending = leadingEdge ? connection() : Connection{};
    std::shared_ptr<UIView> previous;
    std::vector<std::shared_ptr<UIView>> line;
    // On entry `pending` holds the connection read after the previous view, or after the opening
    // "|"; it can be turned into constraints only once the next view is known.
    while (p.accept('[')) {
        auto v = p.view(p.name());
        if (p.peek('(')) {
            for (const auto& s : p.predicates()) {
                // "[a(b)]" ties the size of a to that of b, while "[a(50)]" has no second item and
                // compares with the constant alone.
                if (s.view)
                    add(v, size, s.relation, s.view, size, 0, s.priority);
                else
                    add(v, size, s.relation, nullptr, NSLayoutAttributeNotAnAttribute, s.constant, s.priority);
            }
        }
        p.expect(']');
        if (previous)
            connect(previous, pending, v);
        else if (leadingEdge)
            connect(nullptr, pending, v);
        previous = v;
        line.push_back(v);
        pending = connection();
        // The connection stays in `pending` for the closing edge, handled after the loop.
        if (p.peek('|')) break;
        if (!p.peek('[')) {
            if (pending.present) p.fail("a connection must end at a view or '|'");
            break;
        }
    }
    // Must come before the closing edge is handled: for "|" alone, connect() would be given no
    // view at all.
    if (line.empty()) p.fail("expected a view");
    if (p.accept('|'))
        connect(previous, pending, nullptr);
    else if (pending.present)
        p.fail("expected a view or '|'");
    // Catches leftovers the loop simply stops at, such as the x in "[a]x".
    if (!p.done()) p.fail("unexpected text");

    // An option bit's position is the attribute's number. Each set bit aligns every later view
    // with the first one, so three views and one bit give two constraints, and a single view gives
    // none.
    for (int attribute = NSLayoutAttributeLeft; attribute <= NSLayoutAttributeFirstBaseline; ++attribute) {
        if (!(options & (1u << attribute))) continue;
        for (size_t i = 1; i < line.size(); ++i)
            add(line[i], NSLayoutAttribute(attribute), NSLayoutRelationEqual, line[0], NSLayoutAttribute(attribute), 0,
                UILayoutPriorityRequired);
    }
    return out;
}
