#pragma once

namespace host::gtk {

// Connects the session bus and asks for the accessibility bus's address on a
// thread of its own. The toolkit and WebKit need both before the first page
// can load and would otherwise wait for them on the main thread, one after
// the other; where the session has no bus yet, starting them takes longer than
// anything else before the window. Call before the toolkit starts.
void warm_up_session_buses();

}  // namespace host::gtk
