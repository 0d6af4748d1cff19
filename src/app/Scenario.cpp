// Scenario runner: filled in below.
