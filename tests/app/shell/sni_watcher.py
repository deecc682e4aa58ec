#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, as a desktop's panel runs it, on the
session bus of the tray test. It prints "ready" once it owns its name, then
after each item's registration and each change it announces (NewToolTip,
NewIcon) one JSON line: what the item says of itself, as a panel reads it."""

import hashlib
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


def report(bus, owner, path):
    props = dbus.Interface(bus.get_object(owner, path), PROPERTIES)
    tip = props.Get(ITEM, "ToolTip")
    name = str(props.Get(ITEM, "IconName"))
    pixmaps = props.Get(ITEM, "IconPixmap")
    picture = hashlib.sha1()
    sizes = []
    for width, height, data in pixmaps:
        sizes.append(int(width))
        picture.update(bytes(data))
    if name.startswith("/"):
        # Some desktops are handed the picture as a file.
        with open(name, "rb") as f:
            picture.update(f.read())
    print(json.dumps({"title": str(tip[2]), "text": str(tip[3]), "iconName": name,
                      "sizes": sorted(sizes), "picture": picture.hexdigest()}), flush=True)
    return False


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.items = []
        self.name = dbus.service.BusName(WATCHER, bus)
        super().__init__(self.name, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        owner, path = (sender, service) if service.startswith("/") else (service,
                                                                          "/StatusNotifierItem")
        self.items.append(owner + path)
        for signal in ("NewToolTip", "NewIcon"):
            self.bus.add_signal_receiver(
                lambda *args: GLib.idle_add(report, self.bus, owner, path),
                signal_name=signal, dbus_interface=ITEM, bus_name=owner, path=path)
        self.StatusNotifierItemRegistered(owner + path)
        GLib.idle_add(report, self.bus, owner, path)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    def properties(self):
        return {"IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s")}

    # Qt reads IsStatusNotifierHostRegistered through an interface built from
    # this description, so the properties must be in it (dbus-python lists
    # only methods and signals).
    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = dbus.service.Object.Introspect(self, object_path, connection)
        return xml.replace(
            '<interface name="%s">' % WATCHER,
            '<interface name="%s">'
            '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
            '<property name="ProtocolVersion" type="i" access="read"/>'
            '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>' % WATCHER)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


def main():
    DBusGMainLoop(set_as_default=True)
    watcher = Watcher(dbus.SessionBus())
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP, lambda *args: loop.quit())
    loop.run()
    del watcher


if __name__ == "__main__":
    main()
