"""Local reference service for the Kestro VPN client: development and tests."""
