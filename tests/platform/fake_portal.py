#!/usr/bin/python3
"""A stand-in for the desktop portal's global shortcuts on the session bus.

It answers CreateSession and BindShortcuts the way the portal does (a Request object
whose Response signal carries the results), and a control object at /test lets a test
choose the next answer, read what was asked and fire a shortcut:

  Answer(u response, s trigger)   response of the next BindShortcuts (0 grants with the
                                  trigger as the desktop shows it, 1 is the user's refusal)
  LastTrigger() -> s              preferred_trigger of the last BindShortcuts
  Activate(s id)                  emits Activated (and Deactivated) on the last session
  Sessions() -> u                 sessions created and not yet closed
"""
import sys

from gi.repository import Gio, GLib

PORTAL = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>
"""

CONTROL = """
<node>
  <interface name="com.priomarkai.test.FakePortal">
    <method name="Answer">
      <arg type="u" name="response" direction="in"/>
      <arg type="s" name="trigger" direction="in"/>
    </method>
    <method name="LastTrigger">
      <arg type="s" name="trigger" direction="out"/>
    </method>
    <method name="Activate">
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="Sessions">
      <arg type="u" name="count" direction="out"/>
    </method>
  </interface>
</node>
"""

DESKTOP = "/org/freedesktop/portal/desktop"


class FakePortal:
    def __init__(self, connection):
        self.connection = connection
        self.answer = (0, None)
        self.last_trigger = ""
        self.sessions = {}  # path -> registration id
        self.last_session = None
        self.portal = Gio.DBusNodeInfo.new_for_xml(PORTAL).interfaces[0]
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION).interfaces[0]
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL).interfaces[0]
        connection.register_object(DESKTOP, self.portal, self.on_portal, self.on_property, None)
        connection.register_object("/test", control, self.on_control, None, None)

    def request_path(self, sender, options):
        token = options.get("handle_token", "t")
        return "%s/request/%s/%s" % (DESKTOP, sender[1:].replace(".", "_"), token)

    def respond(self, sender, path, response, results):
        # After the method's reply, as the portal does.
        def emit():
            self.connection.emit_signal(sender, path, "org.freedesktop.portal.Request",
                                        "Response", GLib.Variant("(ua{sv})", (response, results)))
            return False
        GLib.idle_add(emit)

    def on_portal(self, connection, sender, path, interface, method, params, invocation):
        if method == "CreateSession":
            (options,) = params.unpack()
            request = self.request_path(sender, options)
            token = options.get("session_handle_token", "s")
            session = "%s/session/%s/%s" % (DESKTOP, sender[1:].replace(".", "_"), token)
            self.sessions[session] = connection.register_object(
                session, self.session_info, self.on_session, None, None)
            self.last_session = session
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond(sender, request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "BindShortcuts":
            session, shortcuts, _parent, options = params.unpack()
            request = self.request_path(sender, options)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if session not in self.sessions:
                self.respond(sender, request, 2, {})
                return
            self.last_trigger = shortcuts[0][1].get("preferred_trigger", "") if shortcuts else ""
            response, trigger = self.answer
            self.answer = (0, None)
            results = {}
            if response == 0:
                granted = [(sid, {"description": GLib.Variant("s", props.get("description", "")),
                                  "trigger_description": GLib.Variant(
                                      "s", trigger if trigger is not None else "")})
                           for sid, props in shortcuts]
                results["shortcuts"] = GLib.Variant("a(sa{sv})", granted)
            self.respond(sender, request, response, results)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    def on_session(self, connection, sender, path, interface, method, params, invocation):
        registration = self.sessions.pop(path, None)
        if registration is not None:
            connection.unregister_object(registration)
        invocation.return_value(None)

    def on_control(self, connection, sender, path, interface, method, params, invocation):
        if method == "Answer":
            self.answer = params.unpack()
            invocation.return_value(None)
        elif method == "LastTrigger":
            invocation.return_value(GLib.Variant("(s)", (self.last_trigger,)))
        elif method == "Sessions":
            invocation.return_value(GLib.Variant("(u)", (len(self.sessions),)))
        elif method == "Activate":
            (sid,) = params.unpack()
            if self.last_session in self.sessions:
                for member in ("Activated", "Deactivated"):
                    connection.emit_signal(None, DESKTOP, "org.freedesktop.portal.GlobalShortcuts",
                                           member, GLib.Variant("(osta{sv})",
                                                                (self.last_session, sid, 0, {})))
            invocation.return_value(None)


def main():
    loop = GLib.MainLoop()
    state = {}

    def acquired(connection, name):
        pass

    def bus_acquired(connection, name):
        state["portal"] = FakePortal(connection)

    def lost(connection, name):
        sys.stderr.write("fake portal: could not own %s\n" % name)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                     Gio.BusNameOwnerFlags.NONE, bus_acquired, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
