/*
 * Reads the web application's menu state from JSON into MenuState and its nested SessionRef and
 * ActionRow records. Each reader fills a default-constructed struct through record::read_record,
 * which maps each key to a field reader; lists are read element by element with read_seq.
 */
#include "menus/menu_state.h"

#include "base/json_record.h"

namespace menus {

namespace record = base::json_record;
using base::json::Value;

base::Result<SessionRef> read_session_ref(const Value& value) {
    SessionRef out;
    TRY(record::read_record(value, "SessionRef",
                            {
                                {"id", record::into(out.id, record::read_i64)},
                                {"name", record::into(out.name, record::read_string)},
                            }));
    return out;
}

base::Result<ActionRow> read_action_row(const Value& value) {
    ActionRow out;
    // Recursive: each child is read by read_action_row itself, so nested rows of any depth parse,
    // though sessions_menu uses only one level.
    auto read_children = [](const Value& v) { return record::read_seq<ActionRow>(v, read_action_row); };
    // A missing `children` keeps the empty default, making the row a plain item.
    TRY(record::read_record(value, "ActionRow",
                            {
                                {"id", record::into(out.id, record::read_string)},
                                {"label", record::into(out.label, record::read_string)},
                                {"children", record::into(out.children, read_children), record::Absent::Keep},
                            }));
    return out;
}

base::Result<MenuState> read_menu_state(const Value& value) {
    MenuState out;
    auto read_sessions = [](const Value& v) { return record::read_seq<SessionRef>(v, read_session_ref); };
    auto read_actions = [](const Value& v) { return record::read_seq<ActionRow>(v, read_action_row); };
    // A JSON null gives no value, so no session is open.
    auto read_open_id = [](const Value& v) {
        return record::read_optional<std::int64_t>(v, record::read_i64);
    };
    // `actions` may be missing in either form, which leaves no action rows.
    TRY(record::read_record(
        value, "MenuState",
        {
            {"canBack", record::into(out.can_back, record::read_bool)},
            {"canForward", record::into(out.can_forward, record::read_bool)},
            {"sessions", record::into(out.sessions, read_sessions)},
            // Missing or null both mean none; the array form must still hold it.
            {"openId", record::into(out.open_id, read_open_id), record::Absent::KeepInObject},
            {"actions", record::into(out.actions, read_actions), record::Absent::Keep},
        }));
    return out;
}

}  // namespace menus
