// fmt's compiled part, built once for the product: every other file of it includes fmt's
// ordinary headers, which declare these functions, instead of compiling them again in each
// translation unit (fmt's header-only mode). The product links no shared fmt, so that it
// starts without resolving one.
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

// The templates the headers declare and leave to the compiled part, for the types the
// product formats: floating point, and char with or without a locale.
template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl<char>(locale_ref) -> char;

}  // namespace detail
FMT_END_NAMESPACE
