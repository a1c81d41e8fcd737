// quorvend-invoke: runs host commands without a window (placeholder).
int main() { return 0; }
