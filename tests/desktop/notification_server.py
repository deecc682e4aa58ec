#!/usr/bin/python3
"""A desktop's notification service, as a panel runs it, on the session bus
of the test: it owns org.freedesktop.Notifications, prints "ready" once it
does, then one JSON line for each notice it is asked to show. Ends when its
standard input closes."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        self.name = dbus.service.BusName(NAME, bus, do_not_queue=True)
        super().__init__(self.name, "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        print(json.dumps({"id": self.last_id, "app": str(app_name), "replaces": int(replaces_id),
                          "icon": str(app_icon), "summary": str(summary), "body": str(body),
                          "hints": {str(key): str(value) for key, value in hints.items()}}),
              flush=True)
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, notice):
        pass

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ["kestro-test", "kestro", "1", "1.2"]


def main():
    DBusGMainLoop(set_as_default=True)
    server = Server(dbus.SessionBus())
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP, lambda *args: loop.quit())
    loop.run()
    del server


if __name__ == "__main__":
    main()
