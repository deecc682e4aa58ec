// Lends the tests of its layer the precompiled Qt headers
// (cmake/KestroPrecompiledHeaders.cmake); it runs nothing.
int main()
{
    return 0;
}
