// The simultaneous perturbation stochastic approximation that tunes a bot's
// numbers with paired games: each iteration k draws a sign for every
// parameter, plays theta + c_k * sign against theta - c_k * sign on the
// same seed and seats, and moves theta by a_k / c_k times the score
// difference times the sign. The gains are the ones engine testers use:
//   c_k = c_end * N^gamma / k^gamma,            so that c_N = c_end,
//   a_k = r_end * c_end^2 * (A + N)^alpha / (A + k)^alpha,
//                                                so that a_N / c_N^2 = r_end,
// with N the iterations, A a tenth of them, alpha 0.602 and gamma 0.101.
// An integer parameter is played at its value rounded at random (up with
// the chance of its fraction), so that its mean is the real value. Pure
// and single-threaded; the random draws come from the caller's numbers.
#ifndef KELVANOR_LEAGUE_SPSA_H_
#define KELVANOR_LEAGUE_SPSA_H_

#include <string>
#include <vector>

namespace league {

inline constexpr double kSpsaAlpha = 0.602;
inline constexpr double kSpsaGamma = 0.101;

// One parameter, as --param gives it: NAME=START,MIN,MAX,C_END,R_END, or
// NAME:int=... for one played as a whole number.
struct SpsaParam {
  std::string name;
  bool integer = false;
  double start = 0;
  double min = 0;
  double max = 0;
  double c_end = 0;  // the perturbation at the last iteration
  double r_end = 0;  // the learning rate at the last iteration
};

// False with *error for text that is no parameter: a name that is empty or
// holds other than letters, digits and '_', a number that does not parse or
// is not finite, MIN over MAX, START outside them, C_END not above 0 or
// R_END below 0.
bool parseSpsaParam(const std::string& text, SpsaParam* param, std::string* error);

// The gains of iteration k (from 1) of `iterations`.
double spsaC(const SpsaParam& param, int k, int iterations);
double spsaA(const SpsaParam& param, int k, int iterations);

// `value` rounded down or up at random: up when `uniform` (in [0, 1)) is
// below its fraction.
double roundAtRandom(double value, double uniform);

class Spsa {
 public:
  // REQUIRES: `iterations` >= 1.
  Spsa(std::vector<SpsaParam> params, int iterations);

  // The two sides of one iteration, k from 1, and the signs that made them.
  struct Step {
    int k = 0;
    std::vector<double> signs;  // +1 or -1, by parameter
    std::vector<double> plus;   // theta + c_k * sign, within MIN and MAX
    std::vector<double> minus;  // theta - c_k * sign, within MIN and MAX
  };
  // Iteration k from the theta of now; `coins` (one a parameter, each in
  // [0, 1)) draw the signs: below a half is -1.
  Step step(int k, const std::vector<double>& coins) const;
  // The values a side is played with: integers rounded at random by
  // `uniforms` (one a parameter, in [0, 1)).
  std::vector<double> played(const std::vector<double>& side,
                             const std::vector<double>& uniforms) const;
  // Moves theta by the result of `step`: plus's score less minus's, in
  // games (each game 1 for a win, 0.5 a draw; the pair's difference from
  // -1 to 1 a game pair), within MIN and MAX.
  void update(const Step& step, double result);

  const std::vector<SpsaParam>& params() const { return params_; }
  const std::vector<double>& theta() const { return theta_; }
  void setTheta(std::vector<double> theta) { theta_ = std::move(theta); }
  int iterations() const { return iterations_; }

 private:
  std::vector<SpsaParam> params_;
  std::vector<double> theta_;
  int iterations_;
};

}  // namespace league

#endif  // KELVANOR_LEAGUE_SPSA_H_
