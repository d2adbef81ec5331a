// A worker host that fails at once, before it could become ready.
int main()
{
    return 1;
}
