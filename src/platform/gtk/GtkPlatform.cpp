namespace odl {}
