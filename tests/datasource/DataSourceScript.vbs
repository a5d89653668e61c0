' A host's script: creates a data source by its version-independent ProgID, fills
' its item collection, sets and reads values and walks the items with For Each.
Option Explicit

Dim failures : failures = 0

Sub Expect(what, actual, expected)
    If actual <> expected Then
        WScript.Echo "FAILED " & what & ": got " & actual & ", expected " & expected
        failures = failures + 1
    End If
End Sub

Const DT_INTEGER2 = 2

Dim ds, items, level, pump, generated, item
Set ds = CreateObject("Quarvix.RyDataSource")
WScript.Echo "created " & TypeName(ds)
' No such server is installed: the name is kept, and the host learns why it
' could not connect.
On Error Resume Next
ds.ServerName = "Sim.Server.1"
WScript.Echo "ServerName " & ds.ServerName & " (not connected: error " & Err.Number & ")"
On Error GoTo 0

Set items = ds.DataItems
Set level = items.Add("Level", "Tank.Level", 0)
level.DataType = DT_INTEGER2
level.Gain = 2
level.Offset = 1
level.SetRawValue 5
Expect "scaled Level", level.Value, 11
level.Value = 13
Expect "raw Level after Value = 13", level.RawValue, 6

Set pump = items.Add("Pump", "", 0)
pump.Value = 42
Expect "internal variable", pump.Value, 42

Set generated = items.Add("", "", 0)
WScript.Echo "generated name " & generated.Name

WScript.Echo "Count " & items.Count
For Each item In items
    WScript.Echo item.Name & " = " & item.Value & " [" & item.ItemID & "]"
Next

Expect "Item by name", items("Level").Value, 13
Expect "the item's parent", level.Parent.ServerName, "Sim.Server.1"
items.Remove "Pump"
Expect "Count after Remove", items.Count, 2

Set item = Nothing
Set generated = Nothing
Set pump = Nothing
Set level = Nothing
Set items = Nothing
Set ds = Nothing
WScript.Echo "released"
WScript.Quit failures
